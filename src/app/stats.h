#pragma once

// orvalent-stats: the series run's statistics for any list of files, as CSV
// or tab-separated rows, without a window. The command line, the rows and the
// measuring of one file have headers of their own, included here.

#include "app/stats_arguments.h"
#include "app/stats_measure.h"
#include "app/stats_rows.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Where the rows go; write() may raise RunError.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Progress on a terminal: with more than `above` files, one line on `out`
// rewritten as the files are done.
struct StatsProgress {
    std::ostream* out = nullptr;
    std::size_t above = 200;
};

// The number of workers --jobs asks for: 0 is one per processor.
std::size_t statsWorkers(std::int32_t jobs);

// The header and one row a file, in the order given, with one gate. With one
// job all files are read into one store; with more, each worker has its own
// store and the rows are the same, byte for byte, in the same order. Gives 0
// when every file was measured, 1 otherwise. What the sink raises passes
// through, once every worker has stopped.
int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress = {});
// The same over names given one after the other (the files and lists of the
// options are not read again; the shard is already applied to `names`).
class FileNames;
int runStats(const StatsOptions& options, FileNames& names, RowSink& sink, const StatsProgress& progress = {});

struct StatsTerminals {
    bool out = false; // standard output is a terminal
    bool err = false; // standard error is a terminal
};

// The whole program but the process: parses, runs, and writes the rows to
// `out` or to the --output file. Gives the exit status.
int statsProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 StatsTerminals terminals);

} // namespace orv
