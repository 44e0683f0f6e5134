#pragma once

// orvalent-stats' rows: what one file gave, and its CSV or tab-separated
// text.

#include "gating/histogram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// What one file gave.
struct StatsRow {
    std::string file;
    // One a --keyword, in the order given.
    std::vector<std::string> keywordValues;
    // The reading finished, so events, parameters and channels are this
    // file's own; after a failed reading the store holds a mix of files.
    bool loaded = false;
    std::int32_t events = 0;
    std::int32_t parameters = 0;
    std::int32_t channels = 0;
    // The statistics exist only when error is empty.
    HistStats64 stats;
    std::string error; // as the error box shows it
};

// The column names and one file's row, each a line ending in a line break.
// The header has a column after `file` for each keyword, named as given.
std::string statsHeader(bool tsv, const std::vector<std::string>& keywords = {});
std::string statsRowText(const StatsRow& row, bool tsv);

} // namespace orv
