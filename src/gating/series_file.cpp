#include "gating/series_file.h"

#include "sample/fcs_reader.h"

namespace orv {

void readSeriesFile(TSampleStore& store, const std::string& fileName) {
    store.fileSelected = true;
    readFcs4(store, fileName);
}

HistStats measureSeriesFile(const TSampleStore& store, std::int32_t p) {
    THistogram hist;
    makeHist(hist, store, p, store.eventCount, store.channelCount);
    return histStats(hist, store.channelCount, store.modeNotList);
}

} // namespace orv
