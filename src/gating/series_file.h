#pragma once

#include "gating/histogram.h"
#include "sample/fcs_standard.h"
#include "sample/sample_store.h"

#include <cstdint>
#include <functional>

namespace orv {

// The gated, smoothed histogram of parameter p over the events of a series
// file (read by readSeriesFile) and its statistics, on the decade scale unless
// the file's mode is not list mode. Raises what makeHist and histStats raise.
HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p);

// The same statistics over every event of a file too long for the store,
// read in loads: the load the store holds now and each one after it that
// `blocks` gives are counted as a series run counts a load, their raw
// counts added in 64 bits, then smoothed and measured once, as the counts of
// one load would be. `beforeCounting` runs on the store as each load is
// about to be counted. Afterwards the store holds the last load.
HistStats64 measureSeriesFileInBlocks(TSampleStore& store, EventBlocks& blocks, std::int32_t p,
                                      const std::function<void(TSampleStore&)>& beforeCounting);

} // namespace orv
