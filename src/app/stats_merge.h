#pragma once

// `orvalent-stats --merge OUTPUT PART...`: the tables of the shards of one
// list, joined with the header once, as one run over the whole list writes
// it.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace orv {

// A part's first line is held only up to this many bytes (its LF not
// counted); a longer one is no header the program writes, whose longest is
// bounded by the command line's.
inline constexpr std::size_t kMaxPartHeader = std::size_t{16} << 20;

// Writes OUTPUT whole or not at all, as --output does. Gives 0 when it was
// written; 1, with the reason on `err` and OUTPUT left as it was, when a
// part cannot be read (it must be a regular file: each is read twice), does
// not end with an LF ("Part <PART> ends inside a row"), its first line
// (without its LF) differs from the first part's ("Part <PART> has another
// header"), the shard records beside the parts do not show them to be the
// N shards of one list made with the same options, or OUTPUT cannot be
// written. Every check runs before OUTPUT is touched. With records the
// parts are joined in shard order, else in the order given. The parts are
// read a piece at a time, never whole.
int mergeStatsParts(const std::string& output, const std::vector<std::string>& parts, std::ostream& err);

} // namespace orv
