#pragma once

// orvalent-stats' command line: its options, their parsing and the help
// texts.

#include "app/stats_shard.h"
#include "sample/reading_options.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The program's name as it shows it in messages and its version line.
inline constexpr std::string_view kStatsProgram = "orvalent-stats";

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

// A gating strategy as read for a run (stats_gates.h).
struct StatsStrategy;

struct StatsOptions {
    // Merge joins the parts in `files` into `outputPath`.
    enum class Action { Run, Help, Version, Merge };
    Action action = Action::Run;
    StatsParameter parameter;
    std::optional<std::string> parameterText; // --parameter as given
    std::optional<StatsGate> gate; // none: the window's default gate
    bool tsv = false;
    std::string outputPath; // empty: standard output
    // Files measured at a time; 0 asks for one per processor.
    std::int32_t jobs = 1;
    // --no-compensation: multicolour files measured on their raw values.
    ReadingOptions reading;
    std::vector<std::string> files;
    // Read after the files, in the order given; "-" is standard input.
    std::vector<std::string> fileLists;
    // A column after `file` for each, in the order given.
    std::vector<std::string> keywords;
    std::optional<Shard> shard;
    bool slurmShard = false; // the shard comes from Slurm's array variables
    // --gates: a row for each population of the strategy in place of the
    // histogram's row, with a pair of columns for each --measure; --events
    // writes the one file's per-event table. The strategy is read from
    // gatesPath before anything is written.
    std::optional<std::string> gatesPath;
    std::vector<std::string> measures;
    std::optional<std::string> eventsPath;
    std::shared_ptr<const StatsStrategy> strategy;
};

// The arguments after the program name. Raises UsageError.
StatsOptions parseStatsArguments(const std::vector<std::string>& arguments);

// The usage line, the --help text and the --version line, each ending in a
// line break.
std::string statsUsage();
std::string statsHelp();
std::string statsVersion();

} // namespace orv
