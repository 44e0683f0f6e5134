#include "app/stats.h"

#include "app/stats_list.h"
#include "app/stats_merge.h"
#include "app/stats_names.h"
#include "app/stats_parameter.h"
#include "base/atomic_file.h"
#include "base/error_box.h"
#include "base/run_error.h"
#include "base/version.h"
#include "gating/gate.h"
#include "gating/series_file.h"
#include "sample/fcs_standard.h"
#include "sample/series_file.h"
#include "text/format.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#ifndef ORVALENT_VERSION
#error "ORVALENT_VERSION must name the project version"
#endif

namespace orv {

namespace {

constexpr std::string_view kProgram = "orvalent-stats";
// Rows are handed to the sink in pieces of about this size, so that a long
// run makes few system calls and holds little.
constexpr std::size_t kChunk = 64 * 1024;

// A whole decimal number in 32 bits with an optional "-": nothing else, so
// that a typing error is refused instead of read as something else.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{2147483648})
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::int64_t{2147483647})
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Far more workers than any machine has processors only cost memory: each
// holds a store of some 6.5 MB.
constexpr std::int32_t kMaxJobs = 1024;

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
    const auto colon = text.find(':');
    const auto bad = [whole](const std::string& why) {
        return UsageError("bad gate: " + std::string(whole) + " (" + why + ")");
    };
    if (colon == std::string_view::npos)
        throw bad("expected X1:X2,Y1:Y2");
    const auto low = wholeNumber(text.substr(0, colon));
    const auto high = wholeNumber(text.substr(colon + 1));
    if (!low || !high)
        throw bad("channels are whole numbers in 32 bits");
    if (*low > *high)
        throw bad("a range's low end lies above its high end");
    return {*low, *high};
}

StatsGate parseGate(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        throw UsageError("bad gate: " + std::string(text) + " (expected X1:X2,Y1:Y2)");
    const auto [x1, x2] = parseRange(text.substr(0, comma), text);
    const auto [y1, y2] = parseRange(text.substr(comma + 1), text);
    return {x1, x2, y1, y2};
}

std::string trimLeft(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

// Tab-separated fields cannot hold a tab or a line break; they are written
// as \t, \n and \r, and a backslash as \\, so that every name comes back
// whole.
std::string tsvField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': field += "\\\\"; break;
        case '\t': field += "\\t"; break;
        case '\n': field += "\\n"; break;
        case '\r': field += "\\r"; break;
        default: field += c;
        }
    }
    return field;
}

std::string joinRow(const std::vector<std::string>& fields, bool tsv) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += tsv ? '\t' : ',';
        line += tsv ? tsvField(fields[i]) : csvField(fields[i]);
    }
    line += '\n';
    return line;
}

class StreamSink final : public RowSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void write(std::string_view bytes) override {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out_.flush();
        if (!out_)
            raiseStreamWriteError();
    }

private:
    std::ostream& out_;
};

class FileSink final : public RowSink {
public:
    explicit FileSink(AtomicFile& file) : file_(file) {}
    void write(std::string_view bytes) override { file_.write(bytes); }

private:
    AtomicFile& file_;
};

// Shows "N of M files" on one terminal line, rewritten at each percent.
class ProgressLine {
public:
    ProgressLine(const StatsProgress& progress, std::size_t total)
        : out_(progress.out != nullptr && total > progress.above ? progress.out : nullptr), total_(total) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() {
        if (out_ != nullptr && shown_ > 0)
            *out_ << '\n' << std::flush;
    }

    void done(std::size_t count) {
        if (out_ == nullptr)
            return;
        const std::size_t percent = count * 100 / total_;
        if (shown_ > 0 && percent == percent_ && count != total_)
            return;
        percent_ = percent;
        shown_ = count;
        *out_ << '\r' << kProgram << ": " << count << " of " << total_ << " files" << std::flush;
    }

private:
    std::ostream* out_;
    std::size_t total_;
    std::size_t percent_ = 0;
    std::size_t shown_ = 0;
};

} // namespace

namespace {

// `--merge OUTPUT PART...` takes nothing else, so that a part is never
// read as an option of a run.
StatsOptions parseMergeArguments(const std::vector<std::string>& arguments) {
    StatsOptions options;
    options.action = StatsOptions::Action::Merge;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > 1 && argument.front() == '-')
            throw UsageError("--merge takes no other option: " + argument);
        if (i == 1)
            options.outputPath = argument;
        else
            options.files.push_back(argument);
    }
    if (options.outputPath.empty())
        throw UsageError("--merge needs an OUTPUT file and at least one PART");
    if (options.files.empty())
        throw UsageError("--merge needs at least one PART");
    return options;
}

} // namespace

StatsOptions parseStatsArguments(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments.front() == "--merge")
        return parseMergeArguments(arguments);
    StatsOptions options;
    bool parameterGiven = false;
    bool jobsGiven = false;
    bool outputGiven = false;
    bool tsvGiven = false;
    bool filesOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (filesOnly || argument.size() < 2 || argument.front() != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            filesOnly = true;
            continue;
        }
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const bool takesValue = name == "--parameter" || name == "--gate" || name == "--output" || name == "--jobs" ||
                                name == "--files-from" || name == "--keyword" || name == "--shard";
        if (!takesValue) {
            if (equals != std::string::npos && (name == "--tsv" || name == "--help" || name == "--version"))
                throw UsageError(name + " takes no value");
            if (argument == "--help" || argument == "--version") {
                options.action = argument == "--help" ? StatsOptions::Action::Help : StatsOptions::Action::Version;
                return options;
            }
            if (argument == "--merge")
                throw UsageError("--merge comes first and takes no other option");
            if (argument != "--tsv")
                throw UsageError("unknown option: " + argument);
            if (tsvGiven)
                throw UsageError("--tsv given twice");
            tsvGiven = true;
            options.tsv = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            throw UsageError(name + " needs a value");
        }
        if (name == "--parameter") {
            if (parameterGiven)
                throw UsageError("--parameter given twice");
            parameterGiven = true;
            options.parameter = parseStatsParameter(value);
        } else if (name == "--jobs") {
            if (jobsGiven)
                throw UsageError("--jobs given twice");
            jobsGiven = true;
            options.jobs = parseJobs(value);
        } else if (name == "--files-from") {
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
            if (options.shard || options.slurmShard)
                throw UsageError("--shard given twice");
            if (value == "slurm")
                options.slurmShard = true;
            else
                options.shard = parseShard(value);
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
    if (options.files.empty() && options.fileLists.empty())
        throw UsageError("no FILE or --files-from given");
    return options;
}

std::string statsUsage() {
    return "usage: orvalent-stats [--parameter P|NAME] [--gate X1:X2,Y1:Y2] [--jobs N]\n"
           "                      [--keyword KEY]... [--shard K/N|slurm] [--tsv]\n"
           "                      [--output FILE] [--files-from LIST]... [FILE...]\n"
           "       orvalent-stats --merge OUTPUT PART...\n";
}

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
           "  --gate X1:X2,Y1:Y2  count only events whose parameter 1 lies in X1..X2 and\n"
           "                      parameter 2 in Y1..Y2, channels inclusive\n"
           "                      (default 0:1023,0:1023)\n"
           "  --keyword KEY       a column after file holding each file's value of the\n"
           "                      keyword KEY (letter case and outer blanks do not\n"
           "                      count; empty when the file has none; control bytes\n"
           "                      shown as ?); repeatable, columns in the order given\n"
           "  --files-from LIST   read more file names from LIST, one a line (- for\n"
           "                      standard input); a CR before the line break is\n"
           "                      dropped, empty lines skipped, nothing else trimmed;\n"
           "                      repeatable\n"
           "  --shard K/N         measure only the K-th of N contiguous parts of the\n"
           "                      names: of F names, numbers (K-1)*F/N+1 to K*F/N,\n"
           "                      rounded down; the N outputs joined with --merge are\n"
           "                      one run's output, byte for byte\n"
           "  --shard slurm       K and N of this task of a Slurm array job:\n"
           "                      K = SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1,\n"
           "                      N = SLURM_ARRAY_TASK_COUNT; so --array=1-4 and\n"
           "                      --array=0-3 both give shards 1/4 to 4/4. The array\n"
           "                      needs indices without gaps (no step like 1-9:2)\n"
           "  --merge OUTPUT PART...\n"
           "                      join the outputs of the shards, in the order given,\n"
           "                      keeping the header once; refuses parts whose first\n"
           "                      lines differ; OUTPUT is replaced only once complete\n"
           "  --jobs N            measure N files at a time (default 1; 0 for one per\n"
           "                      processor); the rows are the same, in the same order\n"
           "  --tsv               tab-separated values; a tab, line break or backslash in\n"
           "                      a field is written as \\t, \\n, \\r or \\\\\n"
           "  --output FILE       write to FILE, which is replaced only once complete;\n"
           "                      a FIFO without a reader is refused at once\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Example, the forward scatter of a folder of files from several instruments:\n"
           "  orvalent-stats --parameter FSC-H --jobs 0 --output fsc.csv data/*.fcs\n"
           "Side scatter, instrument and date of an archive's list, in 3 parts:\n"
           "  orvalent-stats --parameter 'SSC-A|SSC-H|SSC' --keyword '$CYT' \\\n"
           "      --keyword '$DATE' --files-from list.txt --shard 2/3 --output part-2.csv\n"
           "  orvalent-stats --merge ssc.csv part-1.csv part-2.csv part-3.csv\n"
           "\n"
           "Exit status: 0 when every file was measured, 1 when some file failed or the\n"
           "output could not be written, 2 for a usage error (a list that cannot be read\n"
           "included). A shard's status is that of a run over its files; --merge gives 0\n"
           "when OUTPUT was written, 1 when a part could not be read or differs.\n";
}

std::string statsVersion() { return std::string(kProgram) + " " + ORVALENT_VERSION + "\n"; }

namespace {

// The gate tests parameter 2 too. A file without one is measured as the
// window measures it as the first file it reads, when that column still
// holds the zeros it started with.
void clearMissingGateColumn(TSampleStore& store) {
    if (store.parameterCount < 2)
        std::fill_n(store.events[1], eventsInMatrix(store.eventCount), 0);
}

} // namespace

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter) {
    return measureStatsFile(store, fileName, parameter, {});
}

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const std::vector<std::string>& keywords) {
    StatsRow row;
    row.file = fileName;
    // The file's TEXT, read once for names and columns alike, and only when
    // one of them needs it.
    std::optional<std::optional<fcs::KeywordTable>> text;
    const auto fileText = [&]() -> const std::optional<fcs::KeywordTable>& {
        if (!text)
            text.emplace(fileKeywords(fileName));
        return *text;
    };
    try {
        // A reading sets the mode flag only when the file names its mode;
        // a row must not take it from whichever file came before, so each
        // file starts from the flag of a window that has read nothing yet.
        store.modeNotList = false;
        // A file of more events than the store holds that the standard
        // reading takes is read a store's worth at a time; any other
        // refusal, and that of a file that is no FCS file, stands.
        std::optional<StandardFcsFile> large;
        std::optional<EventBlocks> blocks;
        try {
            readSeriesFile(store, fileName);
        } catch (const RunError& error) {
            if (error.kind() != ErrorKind::TooManyEvents)
                throw;
            large.emplace(fileName);
            if (!large->isFcs())
                throw;
            large->describe();
            blocks.emplace(*large);
            blocks->next(store);
        }
        row.loaded = true;
        row.events = blocks ? blocks->description().eventTotal : store.eventCount;
        row.parameters = store.parameterCount;
        row.channels = store.channelCount;
        const std::int32_t p = pickParameter(parameter, store.parameterCount, [&]() -> const fcs::KeywordTable* {
            const auto& table = fileText();
            return table ? &*table : nullptr;
        });
        if (!blocks) {
            clearMissingGateColumn(store);
            const HistStats stats = measureSeriesFile(store, p);
            row.stats = {stats.mean, stats.mode, stats.median, stats.total};
        } else {
            row.stats = measureSeriesFileInBlocks(store, *blocks, p, clearMissingGateColumn);
        }
    } catch (const RunError& error) {
        row.error = errorBoxText(error.message());
    } catch (const std::bad_alloc&) {
        row.error = errorBoxText(outOfMemory().message());
    }
    if (!keywords.empty()) {
        try {
            for (const std::string& key : keywords)
                row.keywordValues.push_back(keywordColumn(fileText(), key));
        } catch (const std::bad_alloc&) {
            row.keywordValues.assign(keywords.size(), std::string());
            if (row.error.empty())
                row.error = errorBoxText(outOfMemory().message());
        }
    }
    return row;
}

std::string statsHeader(bool tsv, const std::vector<std::string>& keywords) {
    std::vector<std::string> fields = {"file"};
    fields.insert(fields.end(), keywords.begin(), keywords.end());
    for (const char* name : {"events", "parameters", "channels", "mean", "mode", "median", "total", "error"})
        fields.emplace_back(name);
    return joinRow(fields, tsv);
}

std::string statsRowText(const StatsRow& row, bool tsv) {
    std::vector<std::string> fields(9);
    fields[0] = row.file;
    if (row.loaded) {
        fields[1] = std::to_string(row.events);
        fields[2] = std::to_string(row.parameters);
        fields[3] = std::to_string(row.channels);
    }
    if (row.error.empty()) {
        fields[4] = trimLeft(fmtReal(row.stats.mean));
        fields[5] = trimLeft(fmtReal(row.stats.mode));
        fields[6] = trimLeft(fmtReal(row.stats.median));
        fields[7] = std::to_string(row.stats.total);
    }
    fields[8] = row.error;
    fields.insert(fields.begin() + 1, row.keywordValues.begin(), row.keywordValues.end());
    return joinRow(fields, tsv);
}

std::size_t statsWorkers(std::int32_t jobs) {
    if (jobs > 0)
        return static_cast<std::size_t>(jobs);
    return std::max(1U, std::thread::hardware_concurrency());
}

namespace {

// A store with the run's gate; each worker reads every file it measures
// into its one store, as the window does.
std::unique_ptr<TSampleStore> gatedStore(const StatsOptions& options) {
    auto store = std::make_unique<TSampleStore>();
    if (options.gate) {
        store->gateX1 = options.gate->x1;
        store->gateX2 = options.gate->x2;
        store->gateY1 = options.gate->y1;
        store->gateY2 = options.gate->y2;
    } else {
        resetGate(*store);
    }
    return store;
}

// Rows go to the sink in pieces of about kChunk bytes.
class RowWriter {
public:
    RowWriter(RowSink& sink, const StatsOptions& options)
        : sink_(sink), pending_(statsHeader(options.tsv, options.keywords)) {}
    void add(const std::string& row) {
        pending_ += row;
        if (pending_.size() >= kChunk) {
            sink_.write(pending_);
            pending_.clear();
        }
    }
    void finish() { sink_.write(pending_); }

private:
    RowSink& sink_;
    std::string pending_;
};

int runOneByOne(const StatsOptions& options, FileNames& names, RowSink& sink, const StatsProgress& progress) {
    // One store for the whole run, as the window has: files are read into it
    // one after the other, so memory does not grow with the number of files.
    const auto store = gatedStore(options);
    RowWriter writer(sink, options);
    ProgressLine line(progress, names.size());
    bool allMeasured = true;
    std::string name;
    for (std::size_t i = 0; names.next(name); ++i) {
        const StatsRow row = measureStatsFile(*store, name, options.parameter, options.keywords);
        allMeasured = allMeasured && row.error.empty();
        writer.add(statsRowText(row, options.tsv));
        line.done(i + 1);
    }
    writer.finish();
    return allMeasured ? 0 : 1;
}

// Several files at a time. Workers take the files in the order given and
// hand each row back into a window of slots; this thread writes the rows in
// that order as they become ready. A worker runs at most a window ahead of
// the rows written, so memory does not grow with the number of files.
class ParallelRun {
public:
    ParallelRun(const StatsOptions& options, FileNames& names, std::size_t workers)
        : options_(options), names_(names), total_(names.size()), slots_(std::max<std::size_t>(64, 16 * workers)) {}
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    // Stops and joins every worker, on every way out of run().
    ~ParallelRun() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // Starts up to `count` workers; gives how many started.
    std::size_t start(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // The system has no more threads for us; those running do
                // the work.
                break;
            }
        }
        return workers_.size();
    }

    int run(RowSink& sink, const StatsProgress& progress) {
        const std::size_t total = total_;
        RowWriter writer(sink, options_);
        ProgressLine line(progress, total);
        bool allMeasured = true;
        for (std::size_t i = 0; i < total; ++i) {
            Slot slot;
            std::size_t finished = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return failure_ || slots_[i % slots_.size()].ready; });
                if (failure_)
                    std::rethrow_exception(failure_);
                slot = std::move(slots_[i % slots_.size()]);
                slots_[i % slots_.size()] = Slot();
                written_ = i + 1;
                finished = finished_;
            }
            changed_.notify_all();
            allMeasured = allMeasured && slot.measured;
            writer.add(slot.text);
            line.done(finished);
        }
        writer.finish();
        return allMeasured ? 0 : 1;
    }

private:
    struct Slot {
        bool ready = false;
        bool measured = false;
        std::string text;
    };

    void work() {
        try {
            const auto store = gatedStore(options_);
            std::string name;
            for (;;) {
                std::size_t i = 0;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] {
                        return stop_ || next_ >= total_ || next_ < written_ + slots_.size();
                    });
                    if (stop_ || next_ >= total_)
                        return;
                    // Names are taken in order under the lock, so that a
                    // list is read once, front to back.
                    if (!names_.next(name))
                        raiseListChanged();
                    i = next_++;
                }
                const StatsRow row = measureStatsFile(*store, name, options_.parameter, options_.keywords);
                Slot slot{true, row.error.empty(), statsRowText(row, options_.tsv)};
                {
                    const std::lock_guard lock(mutex_);
                    slots_[i % slots_.size()] = std::move(slot);
                    ++finished_;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                stop_ = true;
            }
            changed_.notify_all();
        }
    }

    // A list that holds fewer names than when it was counted.
    [[noreturn]] static void raiseListChanged() { throw RunError("A file list changed while it was read"); }

    const StatsOptions& options_;
    FileNames& names_;
    const std::size_t total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;     // the next file a worker takes
    std::size_t written_ = 0;  // rows handed to the writer
    std::size_t finished_ = 0; // files measured
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

} // namespace

namespace {

// The names a run measures: its files and lists, cut to its shard.
void keepShard(const StatsOptions& options, FileNames& names) {
    if (options.shard) {
        const auto [first, last] = shardRange(*options.shard, names.total());
        names.keep(first, last);
    }
}

} // namespace

int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress) {
    FileNames names(options.files, options.fileLists);
    keepShard(options, names);
    return runStats(options, names, sink, progress);
}

int runStats(const StatsOptions& options, FileNames& names, RowSink& sink, const StatsProgress& progress) {
    const std::size_t workers = std::min(statsWorkers(options.jobs), names.size());
    if (workers > 1) {
        ParallelRun parallel(options, names, workers);
        if (parallel.start(workers) > 0)
            return parallel.run(sink, progress);
    }
    return runOneByOne(options, names, sink, progress);
}

int statsProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 StatsTerminals terminals) {
    StatsOptions options;
    std::unique_ptr<FileNames> names;
    try {
        options = parseStatsArguments(arguments);
        if (options.slurmShard)
            options.shard = slurmShard([](const std::string& variable) -> std::optional<std::string> {
                const char* value = std::getenv(variable.c_str());
                if (value == nullptr)
                    return std::nullopt;
                return std::string(value);
            });
        // Every list is read before the output is touched: one that cannot
        // be read is a usage error with nothing written.
        if (options.action == StatsOptions::Action::Run) {
            names = std::make_unique<FileNames>(options.files, options.fileLists);
            keepShard(options, *names);
        }
    } catch (const UsageError& error) {
        err << kProgram << ": " << error.what() << '\n' << statsUsage() << std::flush;
        return 2;
    }
    if (options.action == StatsOptions::Action::Merge)
        return mergeStatsParts(options.outputPath, options.files, err);
    if (options.action == StatsOptions::Action::Help) {
        out << statsHelp() << std::flush;
        return out ? 0 : 1;
    }
    if (options.action == StatsOptions::Action::Version) {
        out << statsVersion() << std::flush;
        return out ? 0 : 1;
    }

    // The rows are their own progress when they go to the terminal, and a
    // progress line between them would break them up.
    const bool rowsOnTerminal = options.outputPath.empty() && terminals.out;
    const StatsProgress progress{terminals.err && !rowsOnTerminal ? &err : nullptr};
    try {
        if (options.outputPath.empty()) {
            StreamSink sink(out);
            return runStats(options, *names, sink, progress);
        }
        AtomicFile file(options.outputPath);
        FileSink sink(file);
        const int status = runStats(options, *names, sink, progress);
        file.commit();
        return status;
    } catch (const RunError& error) {
        err << kProgram << ": " << errorBoxText(error.message()) << '\n' << std::flush;
        return 1;
    } catch (const std::bad_alloc&) {
        // Caught here rather than left to end the process, so that an
        // unfinished output file is removed on this way out too.
        err << kProgram << ": " << errorBoxText(outOfMemory().message()) << '\n' << std::flush;
        return 1;
    }
}

} // namespace orv
