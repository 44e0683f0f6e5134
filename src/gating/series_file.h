#pragma once

#include "gating/histogram.h"
#include "sample/sample_store.h"

#include <cstdint>

namespace orv {

// The gated, smoothed histogram of parameter p over the events of a series
// file (read by readSeriesFile) and its statistics, on the decade scale unless
// the file's mode is not list mode. Raises what makeHist and histStats raise.
HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p);

} // namespace orv
