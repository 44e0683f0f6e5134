#pragma once

#include "gating/histogram.h"
#include "sample/sample_store.h"

#include <cstdint>
#include <string>

namespace orv {

// One file of a series, as the series run takes it: read without a log line
// (fileSelected set first, so the header is read), then measured. Split in
// two so that a caller can tell a file that could not be read from one whose
// histogram could not be measured; the series run and orvalent-stats both go
// through these, so their numbers cannot drift apart.
void readSeriesFile(TSampleStore& store, const std::string& fileName);

// The gated, smoothed histogram of parameter p over the loaded events and its
// statistics, on the decade scale unless the file's mode is not list mode.
// Raises what makeHist and histStats raise.
HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p);

} // namespace orv
