/*
 * Sets the store's selected flag, then passes name and options unchanged to readFcs4.
 */
#include "sample/series_file.h"

#include "sample/fcs_reader.h"

namespace orv {

void readSeriesFile(TSampleStore& store, const std::string& fileName, const ReadingOptions& options) {
    store.fileSelected = true;
    readFcs4(store, fileName, options);
}

} // namespace orv
