#pragma once

// orvalent-stats: the series run's statistics for any list of files, as CSV
// or tab-separated rows, without a window.

#include "app/stats_shard.h"
#include "gating/histogram.h"
#include "sample/sample_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A command line the program cannot run; the text is the one-line reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Channel ranges, inclusive, as the gate test takes them: x for parameter 1,
// y for parameter 2.
struct StatsGate {
    std::int32_t x1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y1 = 0;
    std::int32_t y2 = 0;
};

// The parameter measured: by number, or, when name is not empty, the first
// one the file names so; a name may be alternatives separated by "|"
// (stats_parameter.h).
struct StatsParameter {
    std::int32_t number = 1;
    std::string name;
};

struct StatsOptions {
    // Merge joins the parts in `files` into `outputPath`.
    enum class Action { Run, Help, Version, Merge };
    Action action = Action::Run;
    StatsParameter parameter;
    std::optional<StatsGate> gate; // none: the window's default gate
    bool tsv = false;
    std::string outputPath; // empty: standard output
    // Files measured at a time; 0 asks for one per processor.
    std::int32_t jobs = 1;
    std::vector<std::string> files;
    // Read after the files, in the order given; "-" is standard input.
    std::vector<std::string> fileLists;
    // A column after `file` for each, in the order given.
    std::vector<std::string> keywords;
    std::optional<Shard> shard;
    bool slurmShard = false; // the shard comes from Slurm's array variables
};

// The arguments after the program name. Raises UsageError.
StatsOptions parseStatsArguments(const std::vector<std::string>& arguments);

// The usage line, the --help text and the --version line, each ending in a
// line break.
std::string statsUsage();
std::string statsHelp();
std::string statsVersion();

// What one file gave.
struct StatsRow {
    std::string file;
    // One a --keyword, in the order given.
    std::vector<std::string> keywordValues;
    // The reading finished, so events, parameters and channels are this
    // file's own; after a failed reading the store holds a mix of files.
    bool loaded = false;
    std::int32_t events = 0;
    std::int32_t parameters = 0;
    std::int32_t channels = 0;
    // The statistics exist only when error is empty.
    HistStats64 stats;
    std::string error; // as the error box shows it
};

// Reads the file into the store and measures the parameter as a series run
// does; a file of more events than the store holds, which the standard
// reading takes, is measured over all of them, a store's worth at a time.
// An error of the file, running out of memory included, ends up in the row;
// nothing is raised. The row depends on this file alone, never on what an
// earlier file left in the store.
StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter);
// The same with the file's value of each keyword, read from its TEXT
// whatever became of the reading.
StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const std::vector<std::string>& keywords);

std::string statsHeader(bool tsv, const std::vector<std::string>& keywords = {});
std::string statsRowText(const StatsRow& row, bool tsv);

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

class FileNames;

// The header and one row a file, in the order given, with one gate. With one
// job all files are read into one store; with more, each worker has its own
// store and the rows are the same, byte for byte, in the same order. Gives 0
// when every file was measured, 1 otherwise. What the sink raises passes
// through, once every worker has stopped.
int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress = {});
// The same over names given one after the other (the files and lists of the
// options are not read again; the shard is already applied to `names`).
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
