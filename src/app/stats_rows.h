#pragma once

// orvalent-stats' rows: what one file gave, and its CSV or tab-separated
// text.

#include "gating/histogram.h"

#include <cstdint>
#include <string>

namespace orv {

// What one file gave.
struct StatsRow {
    std::string file;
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
std::string statsHeader(bool tsv);
std::string statsRowText(const StatsRow& row, bool tsv);

} // namespace orv
