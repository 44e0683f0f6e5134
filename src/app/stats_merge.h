#pragma once

// `orvalent-stats --merge OUTPUT PART...`: the tables of the shards of one
// list, joined in the order given with the header once, as one run over the
// whole list writes it.

#include <ostream>
#include <string>
#include <vector>

namespace orv {

// Writes OUTPUT whole or not at all, as --output does. Gives 0 when it was
// written; 1, with the reason on `err` and OUTPUT left as it was, when a
// part cannot be read, a part's first line (without its LF) differs from
// the first part's ("Part <PART> has another header"), or OUTPUT cannot be
// written. The parts are read a piece at a time, never whole.
int mergeStatsParts(const std::string& output, const std::vector<std::string>& parts, std::ostream& err);

} // namespace orv
