#pragma once

// orvalent-stats' rows: what one file gave, and its CSV or tab-separated
// text.

#include "gating/histogram.h"

#include <cstdint>
#include <string>
#include <string_view>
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

// Any fields as one line of the rows: CSV, a field holding a comma, a quote
// or a line break quoted; or tab-separated, a tab, line break or backslash
// written as \t, \n, \r or \\ (tsvText alone).
std::string statsLine(const std::vector<std::string>& fields, bool tsv);
std::string tsvText(std::string_view text);

} // namespace orv
