#include "sample/series_file.h"

#include "sample/fcs_reader.h"

namespace orv {

void readSeriesFile(TSampleStore& store, const std::string& fileName) {
    store.fileSelected = true;
    readFcs4(store, fileName);
}

} // namespace orv
