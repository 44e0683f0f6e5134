/*
 * Measures one parameter's gated histogram statistics, either from a single loaded store or
 * accumulated over successive blocks.
 */
#include "gating/series_file.h"

namespace orv {

HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p) {
    THistogram hist;
    makeHist(hist, store, p, store.eventCount, store.channelCount);
    return histStats(hist, store.channelCount, store.modeNotList, valueScaleOf(store, p));
}

HistStats64 measureSeriesFileInBlocks(TSampleStore& store, EventBlocks& blocks, std::int32_t p,
                                      const std::function<void(TSampleStore&)>& beforeCounting) {
    // Must start at zero: addGatedCounts only adds, whereas makeHist clears its histogram itself.
    THistogram64 counts{};
    do {
        beforeCounting(store);
        addGatedCounts(counts, store, p, store.eventCount);
    } while (blocks.next(store));
    // Smoothed once, after the last block, because rounding partial counts would change the
    // result.
    smoothHist(counts, store.channelCount);
    return histStats(counts, store.channelCount, store.modeNotList, valueScaleOf(store, p));
}

} // namespace orv
