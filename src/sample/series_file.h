#pragma once

#include "sample/fcs_standard.h"
#include "sample/reading_options.h"
#include "sample/sample_store.h"

#include <string>

namespace orv {

// One file of a series, read as the series run takes it: without a log line,
// and with fileSelected set first, so that the header is read. The series
// run and orvalent-stats both read through this and then measure through
// measureSeriesFile, so that a caller can tell a file that could not be read
// from one whose histogram could not be measured, and so that the two
// programs' numbers cannot drift apart.
// `wanted` picks the parameters a file the standard reading takes is
// decoded for (readFcs4); every other row of the store keeps what it held.
void readSeriesFile(TSampleStore& store, const std::string& fileName, const ReadingOptions& options = {},
                    const WantedParameters& wanted = {});

} // namespace orv
