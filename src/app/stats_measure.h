#pragma once

// orvalent-stats' measuring of one file.

#include "app/stats_arguments.h"
#include "app/stats_rows.h"
#include "sample/sample_store.h"

#include <string>
#include <vector>

namespace orv {

// Reads the file into the store and measures the parameter as a series run
// does; a file of more events than the store holds, which the standard
// reading takes, is measured over all of them, a store's worth at a time.
// An error of the file, running out of memory included, ends up in the row;
// nothing is raised. The row depends on this file alone, never on what an
// earlier file left in the store. A multicolour file is compensated, every
// load alike, unless `reading` switches that off.
StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const ReadingOptions& reading = {});
// The same with the file's value of each keyword, read from its TEXT
// whatever became of the reading.
StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const std::vector<std::string>& keywords, const ReadingOptions& reading = {});

} // namespace orv
