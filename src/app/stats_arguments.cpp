/*
 * Turns the arguments of orvalent-stats into one StatsOptions and holds the usage, help and
 * version texts. parseStatsArguments is the way in: it hands a command line that begins with
 * --merge to a parser of its own, and otherwise walks the arguments once from left to right,
 * passing job and gate values to the small parsers above it. Rules about one option are tested
 * where it is met; rules between options wait until the walk is over, so the options may come in
 * either order. A refusal raises UsageError, so the caller gets no half-filled options.
 */
#include "app/stats_arguments.h"

#include "app/stats_parameter.h"
#include "base/version.h"
#include "sample/sample_store.h"

#include <algorithm>
#include <utility>

#ifndef ORVALENT_VERSION
#error "ORVALENT_VERSION must name the project version"
#endif

namespace orv {

namespace {

// A whole decimal number in 32 bits with an optional "-": nothing else, so
// that a typing error is refused instead of read as something else.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    // The sign is taken off first and put back at the end, so the loop builds only a magnitude:
    // "-12" gives 12 and then -12. A "+" fails the digit test, while "-0" and leading zeros, as in
    // "007", are accepted.
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Catches an empty text and a "-" alone; the loop below would not run for either, and 0 would
    // come back.
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most 2147483648 when the next digit multiplies
        // it by ten, and 64 bits hold it however long the text is. The limit is one above the
        // largest positive result because "-2147483648" needs that magnitude.
        if (value > std::int64_t{2147483648})
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Only a positive 2147483648 can still be too large here; the same digits after a "-" fit
    // exactly.
    if (value > std::int64_t{2147483647})
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Far more workers than any machine has processors only cost memory: each
// holds a store of some 6.5 MB.
constexpr std::int32_t kMaxJobs = 1024;

// The value of --jobs, both ends of the range included. 0 is handed on as it is, and the number of
// processors is not looked up here.
std::int32_t parseJobs(std::string_view text) {
    const auto jobs = wholeNumber(text);
    if (!jobs || *jobs < 0 || *jobs > kMaxJobs)
        throw UsageError("bad jobs: " + std::string(text) + " (a whole number from 0 to " + std::to_string(kMaxJobs) +
                         ", 0 for one per processor)");
    return *jobs;
}

// "LOW:HIGH", inclusive; a range whose low end lies above its high end would
// admit nothing and fail every file, which is never what was meant.
std::pair<std::int32_t, std::int32_t> parseRange(std::string_view text, std::string_view whole) {
    // The first colon splits the text. A second one stays in the high end, where wholeNumber
    // refuses it: "0:5:9" leaves "5:9". An empty end, as in "100:", is refused the same way and
    // does not stand for an open range.
    const auto colon = text.find(':');
    // Builds the error and leaves the throw to the lines below, where the flow shows it. The
    // message quotes the whole gate and not just the range in hand.
    const auto bad = [whole](const std::string& why) {
        return UsageError("bad gate: " + std::string(whole) + " (" + why + ")");
    };
    if (colon == std::string_view::npos)
        throw bad("expected X1:X2,Y1:Y2");
    const auto low = wholeNumber(text.substr(0, colon));
    const auto high = wholeNumber(text.substr(colon + 1));
    if (!low || !high)
        throw bad("channels are whole numbers in 32 bits");
    // Equal ends pass: "512:512" admits a single channel. The ends are not held to 0..1023;
    // whatever fits in 32 bits is taken.
    if (*low > *high)
        throw bad("a range's low end lies above its high end");
    return {*low, *high};
}

// "100:600,0:400" gives {100, 600, 0, 400}; the return relies on the order of StatsGate's members.
// The x range is read first, so it is the one reported when both are bad. A second comma ends up
// in the y range and is refused there as no number.
StatsGate parseGate(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        throw UsageError("bad gate: " + std::string(text) + " (expected X1:X2,Y1:Y2)");
    const auto [x1, x2] = parseRange(text.substr(0, comma), text);
    const auto [y1, y2] = parseRange(text.substr(comma + 1), text);
    return {x1, x2, y1, y2};
}

} // namespace

namespace {

// `--merge OUTPUT PART...` takes nothing else, so that a part is never
// read as an option of a run.
StatsOptions parseMergeArguments(const std::vector<std::string>& arguments) {
    StatsOptions options;
    options.action = StatsOptions::Action::Merge;
    // Starts past --merge itself. The next argument is the output and the rest are parts, in the
    // order given: "--merge all.csv a.csv b.csv" gives outputPath "all.csv" and files "a.csv" and
    // "b.csv".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" passes as a name, but "--" is refused like an option, so a part whose name
        // begins with "-" has to be written with a path, as "./-part.csv".
        if (argument.size() > 1 && argument.front() == '-')
            throw UsageError("--merge takes no other option: " + argument);
        if (i == 1)
            options.outputPath = argument;
        else
            options.files.push_back(argument);
    }
    // True when nothing follows --merge and also when OUTPUT is an empty string, which must not go
    // on because an empty outputPath stands for standard output.
    if (options.outputPath.empty())
        throw UsageError("--merge needs an OUTPUT file and at least one PART");
    if (options.files.empty())
        throw UsageError("--merge needs at least one PART");
    return options;
}

} // namespace

StatsOptions parseStatsArguments(const std::vector<std::string>& arguments) {
    // --merge is recognised only in first place; the loop below refuses it anywhere else among the
    // options.
    if (!arguments.empty() && arguments.front() == "--merge")
        return parseMergeArguments(arguments);
    StatsOptions options;
    // These options have defaults that a given value can equal, so "--jobs 1" could not be told
    // from no --jobs without a flag. --gate, --gates and --events need none, since their optional
    // fields show whether they were given.
    bool parameterGiven = false;
    bool jobsGiven = false;
    bool outputGiven = false;
    bool tsvGiven = false;
    bool rawGiven = false;
    bool filesOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Files may stand between options. A lone "-" and an empty argument count as names too,
        // and after "--" so does whatever begins with "-", a second "--" included.
        if (filesOnly || argument.size() < 2 || argument.front() != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            filesOnly = true;
            continue;
        }
        // Both "--name=value" and "--name value" are understood. Only the first "=" splits, so
        // "--output=a=b.csv" names the file "a=b.csv"; without one, npos makes name the whole
        // argument.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // A new option with a value has to be added here and in the chain below. The last branch
        // of that chain has no test of its own and takes what is left as --output, so an option
        // listed only here would set the output path.
        const bool takesValue = name == "--parameter" || name == "--gate" || name == "--output" || name == "--jobs" ||
                                name == "--files-from" || name == "--keyword" || name == "--shard" ||
                                name == "--gates" || name == "--measure" || name == "--events";
        if (!takesValue) {
            // Tells a known option with a needless value, as "--tsv=1", from an unknown one:
            // "--foo=1" falls through and is reported whole as unknown.
            if (equals != std::string::npos &&
                (name == "--tsv" || name == "--no-compensation" || name == "--help" || name == "--version"))
                throw UsageError(name + " takes no value");
            // Returns at once, so nothing after it is read and the closing checks, such as the one
            // for a FILE, do not apply. A mistake earlier on the line is still reported instead.
            if (argument == "--help" || argument == "--version") {
                options.action = argument == "--help" ? StatsOptions::Action::Help : StatsOptions::Action::Version;
                return options;
            }
            if (argument == "--merge")
                throw UsageError("--merge comes first and takes no other option");
            if (argument == "--no-compensation") {
                if (rawGiven)
                    throw UsageError("--no-compensation given twice");
                rawGiven = true;
                options.reading.compensate = false;
                continue;
            }
            // --tsv is the only known option left at this point, so a new option without a value
            // must be handled above this line.
            if (argument != "--tsv")
                throw UsageError("unknown option: " + argument);
            if (tsvGiven)
                throw UsageError("--tsv given twice");
            tsvGiven = true;
            options.tsv = true;
            continue;
        }
        std::string value;
        // An attached value may be empty, as in "--output="; the branches below decide whether
        // that is allowed.
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value even when it begins with "-", which lets
            // "--files-from -" mean standard input; by the same rule "--output --tsv" names a file
            // "--tsv". Moving i on keeps the loop from reading the value again as a file or an
            // option.
            value = arguments[++i];
        } else {
            throw UsageError(name + " needs a value");
        }
        if (name == "--parameter") {
            if (parameterGiven)
                throw UsageError("--parameter given twice");
            parameterGiven = true;
            options.parameter = parseStatsParameter(value);
            options.parameterText = value;
        } else if (name == "--jobs") {
            if (jobsGiven)
                throw UsageError("--jobs given twice");
            jobsGiven = true;
            options.jobs = parseJobs(value);
        } else if (name == "--files-from") {
            // The list is only noted by name here, not opened. Each use adds one more, in order.
            if (value.empty())
                throw UsageError("--files-from needs a LIST file (- for standard input)");
            options.fileLists.push_back(value);
        } else if (name == "--keyword") {
            // An empty KEY is most often "$CYT" in double quotes, which the
            // shell has emptied: refused rather than giving an empty column.
            if (value.empty())
                throw UsageError("--keyword needs a KEY (quote keys that begin with $ as '$CYT')");
            options.keywords.push_back(value);
        } else if (name == "--shard") {
            // One test covers a repeat and a mix of the two forms, so "--shard 1/4 --shard slurm"
            // is refused. The word is compared exactly: "Slurm" goes to parseShard.
            if (options.shard || options.slurmShard)
                throw UsageError("--shard given twice");
            if (value == "slurm")
                options.slurmShard = true;
            else
                options.shard = parseShard(value);
        } else if (name == "--gates") {
            if (options.gatesPath)
                throw UsageError("--gates given twice");
            if (value.empty())
                throw UsageError("--gates needs a STRATEGY file");
            options.gatesPath = value;
        } else if (name == "--measure") {
            if (value.empty())
                throw UsageError("--measure needs a parameter NAME or number");
            // Repeats are kept, even of the same name: gatesHeader makes a pair of columns for
            // each entry.
            options.measures.push_back(value);
        } else if (name == "--events") {
            if (options.eventsPath)
                throw UsageError("--events given twice");
            if (value.empty())
                throw UsageError("--events needs a file name");
            options.eventsPath = value;
        } else if (name == "--gate") {
            if (options.gate)
                throw UsageError("--gate given twice");
            options.gate = parseGate(value);
        } else {
            if (outputGiven)
                throw UsageError("--output given twice");
            if (value.empty())
                throw UsageError("--output needs a file name");
            outputGiven = true;
            options.outputPath = value;
        }
    }
    // parameterGiven is asked and not the parameter's value, so "--parameter 1" is refused beside
    // --gates although it equals the default.
    if (options.gatesPath && (parameterGiven || options.gate))
        throw UsageError("--gates cannot be combined with --parameter or --gate");
    // --measure and --events describe output that only the populations of a strategy have, so
    // either one alone is a usage error.
    if (!options.gatesPath && !options.measures.empty())
        throw UsageError("--measure needs --gates");
    if (!options.gatesPath && options.eventsPath)
        throw UsageError("--events needs --gates");
    // A list is enough even if it should turn out to hold no names, because its content is not
    // known yet.
    if (options.files.empty() && options.fileLists.empty())
        throw UsageError("no FILE or --files-from given");
    return options;
}

// Also the opening of the --help text, so a new option belongs in the usage of each form that
// accepts it and in statsHelp. The closing line break matters there: the "\n" that follows it
// makes the empty line.
std::string statsUsage() {
    return "usage: orvalent-stats [--parameter P|NAME] [--gate X1:X2,Y1:Y2] [--jobs N]\n"
           "                      [--keyword KEY]... [--shard K/N|slurm] [--tsv]\n"
           "                      [--no-compensation] [--output FILE]\n"
           "                      [--files-from LIST]... [FILE...]\n"
           "       orvalent-stats --gates STRATEGY [--measure NAME]... [--events OUT]\n"
           "                      [--jobs N] [--keyword KEY]... [--shard K/N|slurm] [--tsv]\n"
           "                      [--no-compensation] [--output FILE]\n"
           "                      [--files-from LIST]... [FILE...]\n"
           "       orvalent-stats --merge OUTPUT PART...\n";
}

// The figures and defaults in this text are typed out and do not follow the code: a default
// changed in StatsOptions has to be changed here by hand. Backslashes are doubled for C++, so
// "\\t" is shown as \t. By the --shard formula, 10 names and 2/3 give the names from 1*10/3+1 = 4
// to 2*10/3 = 6.
std::string statsHelp() {
    return statsUsage() +
           "\n"
           "Reads each FILE as a series run does, builds the gated, smoothed histogram of\n"
           "one parameter and writes its statistics as one CSV row a file, in the order\n"
           "given: file, events, parameters, channels, mean, mode, median, total, error.\n"
           "The FILE arguments come first, then the names of each --files-from list.\n"
           "A file that cannot be read or measured has its message in the error column.\n"
           "A file of more than 32000 events read by the FCS standard is measured over\n"
           "all its events, 32000 at a time; a file that is no FCS file keeps the limit.\n"
           "A multicolour file is measured on values compensated by the spillover matrix\n"
           "it carries, as the window shows them. With --gates, each file has a row for\n"
           "each population of a gating strategy instead.\n"
           "\n"
           "  --parameter P       the parameter measured, 1 to 20 (default 1)\n"
           "  --parameter NAME    in each file, the first parameter whose $PnN is NAME,\n"
           "                      else the first whose $PnS is (blanks around the value\n"
           "                      do not count); a file without one gets an error row.\n"
           "                      A NAME made only of digits is read as a number, so\n"
           "                      such a name cannot be asked for\n"
           "  --parameter A|B|C   alternatives, for files of several makers: in each file\n"
           "                      the first alternative that names a parameter, in the\n"
           "                      order given (\"SSC-A|SSC-H|SSC|SS Lin\"); a number\n"
           "                      alternative always names its parameter\n"
           "  --gate X1:X2,Y1:Y2  count only events whose forward scatter lies in X1..X2\n"
           "                      and side scatter in Y1..Y2, channels inclusive\n"
           "                      (default 0:1023,0:1023); parameters 1 and 2 unless\n"
           "                      the file's $PnTYPE or names put them elsewhere\n"
           "  --gates STRATEGY    apply a gating strategy (a Gating-ML 2.0 document) to\n"
           "                      each file: a row for each population it defines, in\n"
           "                      document order: file, population, parent, events,\n"
           "                      count, parent_count, percent_of_parent,\n"
           "                      percent_of_all, the --measure columns, error. Every\n"
           "                      file is read by the FCS standard, all its events and\n"
           "                      parameters. Understood: rectangle, polygon,\n"
           "                      ellipsoid, quadrant and Boolean gates; flin, flog,\n"
           "                      fasinh, logicle, hyperlog and fratio; the file's\n"
           "                      spillover (compensation-ref FCS) and the document's\n"
           "                      spectrumMatrix. A document with anything else that\n"
           "                      would change a gate is refused whole, naming the\n"
           "                      element and its id (status 2). Not with --parameter\n"
           "                      or --gate\n"
           "  --measure NAME      with --gates, the columns \"NAME mean\" and \"NAME\n"
           "                      median\" of each population: the parameter whose $PnN,\n"
           "                      else $PnS, is NAME (digits: its number), on values\n"
           "                      compensated by the file's matrix; repeatable\n"
           "  --events OUT        with --gates and exactly one file, write to OUT a\n"
           "                      line an event, in file order, of 0 or 1 for each\n"
           "                      population, tab-separated, under a header of the\n"
           "                      population ids; only when the rows have no error\n"
           "  --keyword KEY       a column after file holding each file's value of the\n"
           "                      keyword KEY (letter case and outer blanks do not\n"
           "                      count; empty when the file has none; control bytes\n"
           "                      shown as ?); repeatable, columns in the order given\n"
           "  --files-from LIST   read more file names from LIST, one a line (- for\n"
           "                      standard input); a CR before the line break is\n"
           "                      dropped, empty lines skipped, nothing else trimmed;\n"
           "                      a line longer than 1048576 bytes is refused;\n"
           "                      repeatable\n"
           "  --shard K/N         measure only the K-th of N contiguous parts of the\n"
           "                      names: of F names, numbers (K-1)*F/N+1 to K*F/N,\n"
           "                      rounded down; the N outputs joined with --merge are\n"
           "                      one run's output, byte for byte. With --output FILE,\n"
           "                      FILE.shard records K, N and SHA-256 digests of the\n"
           "                      list, of the options that shape rows and of FILE\n"
           "  --shard slurm       K and N of this task of a Slurm array job:\n"
           "                      K = SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1,\n"
           "                      N = SLURM_ARRAY_TASK_COUNT; so --array=1-4 and\n"
           "                      --array=0-3 both give shards 1/4 to 4/4. The array\n"
           "                      needs indices without gaps (no step like 1-9:2)\n"
           "  --merge OUTPUT PART...\n"
           "                      join the outputs of the shards, keeping the header\n"
           "                      once: in shard order when each PART has its\n"
           "                      PART.shard record, else in the order given; refuses\n"
           "                      a part that does not end with a line break or whose\n"
           "                      first line differs, and, by the records, a part\n"
           "                      changed since it was written, a shard missing or\n"
           "                      given twice, parts of other lists or options, and\n"
           "                      parts with records beside parts without; OUTPUT is\n"
           "                      replaced only once complete\n"
           "  --jobs N            measure N files at a time (default 1; 0 for one per\n"
           "                      processor); the rows are the same, in the same order\n"
           "  --tsv               tab-separated values; a tab, line break or backslash in\n"
           "                      a field is written as \\t, \\n, \\r or \\\\\n"
           "  --output FILE       write to FILE, which is replaced only once complete;\n"
           "                      a FIFO without a reader is refused at once\n"
           "  --no-compensation   measure multicolour files on their raw values, not\n"
           "                      corrected by the spillover matrix the file carries\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Example, the forward scatter of every file in a folder, from several\n"
           "instruments (.fcs, .LMD and numbered names alike):\n"
           "  orvalent-stats --parameter FSC-H --jobs 0 --output fsc.csv data/*\n"
           "Side scatter, instrument and date of an archive's list, in 3 parts:\n"
           "  orvalent-stats --parameter 'SSC-A|SSC-H|SSC' --keyword '$CYT' \\\n"
           "      --keyword '$DATE' --files-from list.txt --shard 2/3 --output part-2.csv\n"
           "  orvalent-stats --merge ssc.csv part-1.csv part-2.csv part-3.csv\n"
           "A lab's gating strategy over an archive, with the CD4 values of each\n"
           "population:\n"
           "  orvalent-stats --gates panel.xml --measure CD4 --keyword '$DATE' \\\n"
           "      --jobs 0 --files-from list.txt --output populations.csv\n"
           "\n"
           "Exit status: 0 when every file was measured, 1 when some file failed or the\n"
           "output could not be written, 2 for a usage error (a list or a gating strategy\n"
           "that cannot be read, or a strategy refused, included). A shard's status is\n"
           "that of a run over its files; --merge gives 0 when OUTPUT was written, 1 when\n"
           "a part could not be read or was refused.\n";
}

// kStatsProgram is a string_view, which does not join to a literal with +, so it is made a string
// first. ORVALENT_VERSION has to expand to a string for this to compile.
std::string statsVersion() { return std::string(kStatsProgram) + " " + ORVALENT_VERSION + "\n"; }

} // namespace orv
