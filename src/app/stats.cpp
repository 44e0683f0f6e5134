#include "app/stats.h"

#include "base/atomic_file.h"
#include "base/error_box.h"
#include "base/run_error.h"
#include "base/version.h"
#include "gating/gate.h"
#include "gating/series_file.h"
#include "sample/series_file.h"
#include "text/format.h"

#include <memory>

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

std::int32_t parseParameter(std::string_view text) {
    const auto p = wholeNumber(text);
    if (!p || *p < 1 || *p > kMaxParameters)
        throw UsageError("bad parameter: " + std::string(text) + " (a whole number from 1 to " +
                         std::to_string(kMaxParameters) + ")");
    return *p;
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
        const bool takesValue = name == "--parameter" || name == "--gate" || name == "--output";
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
    return "usage: orvalent-stats [--parameter P] [--gate X1:X2,Y1:Y2] [--tsv] [--output FILE] FILE...\n";
}

std::string statsHelp() {
    return statsUsage() +
           "\n"
           "Reads each FILE as a series run does, builds the gated, smoothed histogram of\n"
           "one parameter and writes its statistics as one CSV row a file, in the order\n"
           "given: file, events, parameters, channels, mean, mode, median, total, error.\n"
           "A file that cannot be read or measured has its message in the error column.\n"
           "\n"
           "  --parameter P       the parameter measured, 1 to 20 (default 1)\n"
           "  --gate X1:X2,Y1:Y2  count only events whose parameter 1 lies in X1..X2 and\n"
           "                      parameter 2 in Y1..Y2, channels inclusive\n"
           "                      (default 0:1023,0:1023)\n"
           "  --tsv               tab-separated values; a tab, line break or backslash in\n"
           "                      a field is written as \\t, \\n, \\r or \\\\\n"
           "  --output FILE       write to FILE, which is replaced only once complete\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 when every file was measured, 1 when some file failed or the\n"
           "output could not be written, 2 for a usage error.\n";
}

std::string statsVersion() { return std::string(kProgram) + " " + ORVALENT_VERSION + "\n"; }

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, std::int32_t p) {
    StatsRow row;
    row.file = fileName;
    try {
        readSeriesFile(store, fileName);
        row.loaded = true;
        row.events = store.eventCount;
        row.parameters = store.parameterCount;
        row.channels = store.channelCount;
        // The window would measure whatever an earlier file left in a column
        // this file does not have; a row must never show that.
        if (p > store.parameterCount)
            raiseParameterNotInFile(p, store.parameterCount);
        row.stats = measureSeriesFile(store, p);
    } catch (const RunError& error) {
        row.error = errorBoxText(error.message());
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

int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress) {
    // One store for the whole run, as the window has: files are read into it
    // one after the other, so memory does not grow with the number of files.
    const auto store = std::make_unique<TSampleStore>();
    if (options.gate) {
        store->gateX1 = options.gate->x1;
        store->gateX2 = options.gate->x2;
        store->gateY1 = options.gate->y1;
        store->gateY2 = options.gate->y2;
    } else {
        resetGate(*store);
    }

    std::string pending = statsHeader(options.tsv);
    ProgressLine line(progress, options.files.size());
    bool allMeasured = true;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const StatsRow row = measureStatsFile(*store, options.files[i], options.parameter);
        allMeasured = allMeasured && row.error.empty();
        pending += statsRowText(row, options.tsv);
        if (pending.size() >= kChunk) {
            sink.write(pending);
            pending.clear();
        }
        line.done(i + 1);
    }
    sink.write(pending);
    return allMeasured ? 0 : 1;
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
    }
}

} // namespace orv
