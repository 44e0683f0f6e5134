#pragma once

// orvalent-stats --gates: a lab's gating strategy (Gating-ML 2.0) applied to
// each file, a row for each population the strategy defines, in document
// order: file, the --keyword columns, population, parent, events, count,
// parent_count, percent_of_parent, percent_of_all, a mean and a median for
// each --measure, error. Every file is read by the FCS standard alone, over
// all its events and parameters, a block at a time.

#include "app/stats.h"
#include "app/stats_digest.h"
#include "gating/gating_strategy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv {

struct StatsStrategy {
    gml::Strategy strategy;
    Sha256Digest digest{}; // of the document's bytes, for a shard's record
};

// A strategy the run cannot use; what() is the whole line after the
// program's name: "gating strategy <STRATEGY> is refused: <message>" or
// "cannot read gating strategy <STRATEGY>: <reason>". A usage error, though
// the usage text would not help mend a document.
class StrategyUnusable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the document; raises StrategyUnusable.
std::shared_ptr<const StatsStrategy> readStatsStrategy(const std::string& path);

// The column names of the rows, ending in a line break.
std::string gatesHeader(const StatsOptions& options);

// What one file gave: its rows (none when the strategy defines no
// population), and whether they are free of errors.
struct GatesRows {
    std::string text;
    bool measured = false;
};

// Applies options.strategy to one file. With `events`, the per-event table
// goes there as it is made: a header of the population ids, then a line an
// event of 0 or 1 a population, tab-separated; it is complete only when the
// rows have no error. An error of the file, running out of memory included,
// ends up in the rows; only what `events` raises passes through.
GatesRows measureGatesFile(const StatsOptions& options, const std::string& fileName, RowSink* events = nullptr);

// The numbers of the rows: "%.4f" of (100 x count) / divisor, empty when the
// divisor is 0; and a measure's "%.6g", with "0" for either zero, "nan",
// "inf" and "-inf", empty for nothing.
std::string percentText(std::int64_t count, std::int64_t divisor);
std::string measureText(std::optional<double> value);

} // namespace orv
