#include "app/stats.h"

#include "app/stats_names.h"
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

// Digits with an optional "-": a number, however large. Anything else is a
// name, so a name made only of digits cannot be asked for.
bool looksNumeric(std::string_view text) {
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

StatsParameter parseParameter(std::string_view text) {
    if (text.empty())
        throw UsageError("--parameter needs a number or a name");
    StatsParameter parameter;
    if (!looksNumeric(text)) {
        parameter.name = std::string(text);
        return parameter;
    }
    const auto p = wholeNumber(text);
    if (!p || *p < 1 || *p > kMaxParameters)
        throw UsageError("bad parameter: " + std::string(text) + " (a whole number from 1 to " +
                         std::to_string(kMaxParameters) + ", or a name)");
    parameter.number = *p;
    return parameter;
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

StatsOptions parseStatsArguments(const std::vector<std::string>& arguments) {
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
        const bool takesValue = name == "--parameter" || name == "--gate" || name == "--output" || name == "--jobs";
        if (!takesValue) {
            if (equals != std::string::npos && (name == "--tsv" || name == "--help" || name == "--version"))
                throw UsageError(name + " takes no value");
            if (argument == "--help" || argument == "--version") {
                options.action = argument == "--help" ? StatsOptions::Action::Help : StatsOptions::Action::Version;
                return options;
            }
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
            options.parameter = parseParameter(value);
        } else if (name == "--jobs") {
            if (jobsGiven)
                throw UsageError("--jobs given twice");
            jobsGiven = true;
            options.jobs = parseJobs(value);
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
    if (options.files.empty())
        throw UsageError("no FILE given");
    return options;
}

std::string statsUsage() {
    return "usage: orvalent-stats [--parameter P|NAME] [--gate X1:X2,Y1:Y2] [--jobs N] [--tsv] [--output FILE] "
           "FILE...\n";
}

std::string statsHelp() {
    return statsUsage() +
           "\n"
           "Reads each FILE as a series run does, builds the gated, smoothed histogram of\n"
           "one parameter and writes its statistics as one CSV row a file, in the order\n"
           "given: file, events, parameters, channels, mean, mode, median, total, error.\n"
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
           "  --gate X1:X2,Y1:Y2  count only events whose parameter 1 lies in X1..X2 and\n"
           "                      parameter 2 in Y1..Y2, channels inclusive\n"
           "                      (default 0:1023,0:1023)\n"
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
           "\n"
           "Exit status: 0 when every file was measured, 1 when some file failed or the\n"
           "output could not be written, 2 for a usage error.\n";
}

std::string statsVersion() { return std::string(kProgram) + " " + ORVALENT_VERSION + "\n"; }

namespace {

// The parameter asked for, in the file just read into the store.
std::int32_t parameterInFile(const TSampleStore& store, const std::string& fileName, const StatsParameter& parameter) {
    std::int32_t p = parameter.number;
    if (!parameter.name.empty()) {
        p = parameterNamed(fileName, store, parameter.name);
        if (p == 0)
            raiseNoParameterNamed(parameter.name);
    }
    // The window would measure whatever an earlier file left in a column
    // this file does not have; a row must never show that.
    if (p > store.parameterCount)
        raiseParameterNotInFile(p, store.parameterCount);
    return p;
}

// The gate tests parameter 2 too. A file without one is measured as the
// window measures it as the first file it reads, when that column still
// holds the zeros it started with.
void clearMissingGateColumn(TSampleStore& store) {
    if (store.parameterCount < 2)
        std::fill_n(store.events[1], eventsInMatrix(store.eventCount), 0);
}

} // namespace

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter) {
    StatsRow row;
    row.file = fileName;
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
        const std::int32_t p = parameterInFile(store, fileName, parameter);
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
    return row;
}

std::string statsHeader(bool tsv) {
    return joinRow({"file", "events", "parameters", "channels", "mean", "mode", "median", "total", "error"}, tsv);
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
    RowWriter(RowSink& sink, bool tsv) : sink_(sink), pending_(statsHeader(tsv)) {}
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

int runOneByOne(const StatsOptions& options, RowSink& sink, const StatsProgress& progress) {
    // One store for the whole run, as the window has: files are read into it
    // one after the other, so memory does not grow with the number of files.
    const auto store = gatedStore(options);
    RowWriter writer(sink, options.tsv);
    ProgressLine line(progress, options.files.size());
    bool allMeasured = true;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const StatsRow row = measureStatsFile(*store, options.files[i], options.parameter);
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
    ParallelRun(const StatsOptions& options, std::size_t workers)
        : options_(options), slots_(std::max<std::size_t>(64, 16 * workers)) {}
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
        const std::size_t total = options_.files.size();
        RowWriter writer(sink, options_.tsv);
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
            for (;;) {
                std::size_t i = 0;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] {
                        return stop_ || next_ >= options_.files.size() || next_ < written_ + slots_.size();
                    });
                    if (stop_ || next_ >= options_.files.size())
                        return;
                    i = next_++;
                }
                const StatsRow row = measureStatsFile(*store, options_.files[i], options_.parameter);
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

    const StatsOptions& options_;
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

int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress) {
    const std::size_t workers = std::min(statsWorkers(options.jobs), options.files.size());
    if (workers > 1) {
        ParallelRun parallel(options, workers);
        if (parallel.start(workers) > 0)
            return parallel.run(sink, progress);
    }
    return runOneByOne(options, sink, progress);
}

int statsProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 StatsTerminals terminals) {
    StatsOptions options;
    try {
        options = parseStatsArguments(arguments);
    } catch (const UsageError& error) {
        err << kProgram << ": " << error.what() << '\n' << statsUsage() << std::flush;
        return 2;
    }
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
            return runStats(options, sink, progress);
        }
        AtomicFile file(options.outputPath);
        FileSink sink(file);
        const int status = runStats(options, sink, progress);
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
