#include "gating/series_file.h"

namespace orv {

HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p) {
    THistogram hist;
    makeHist(hist, store, p, store.eventCount, store.channelCount);
    return histStats(hist, store.channelCount, store.modeNotList);
}

} // namespace orv
