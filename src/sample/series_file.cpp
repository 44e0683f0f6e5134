/*
 * Marks the caller's store as selected, then leaves all reading to readFcs4.
 */
#include "sample/series_file.h"

#include "sample/fcs_reader.h"

namespace orv {

void readSeriesFile(TSampleStore& store, const std::string& fileName, const ReadingOptions& options,
                    const WantedParameters& wanted) {
    // Nothing here clears this again after the read.
    store.fileSelected = true;
    readFcs4(store, fileName, options, wanted);
}

} // namespace orv
