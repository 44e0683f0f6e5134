/*
 * Applies a gating strategy to FCS files and makes one row for each population. readStatsStrategy
 * loads the document; measureGatesFile then runs it over one file, feeding blocks of values to a
 * StrategyRun and, when asked, the resulting membership to an EventTable. The rows are put
 * together only after the run, so a file that fails still gets a row for each population, with its
 * error. gatesHeader and measureGatesFile build their columns separately and must keep the same
 * order and number.
 */
#include "app/stats_gates.h"

#include "app/stats_names.h"
#include "base/error_box.h"
#include "base/run_error.h"
#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_standard.h"

#include <charconv>
#include <cmath>
#include <new>

namespace orv {

namespace {

// The per-event table goes out in pieces of about this size.
constexpr std::size_t kEventChunk = 64 * 1024;

// Digits with an optional "-": a parameter number rather than a name.
bool isNumberText(std::string_view text) {
    // "12" and "-12" are numbers; "-" alone, an empty text and "1e3" are not and are looked up as
    // names.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The parameter a --measure names in this file, or its row error.
gml::MeasureRequest measureRequest(const std::string& name, const fcs::KeywordTable& keywords,
                                   std::int32_t parameterTotal) {
    gml::MeasureRequest request;
    try {
        if (isNumberText(name)) {
            const bool negative = name.front() == '-';
            std::string digits = name.substr(negative ? 1 : 0);
            // Drops leading zeros but keeps the last digit: "007" becomes "7", and "000", where
            // the search finds nothing, becomes "0".
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            // Beyond ten digits it is out of range, however large.
            std::int64_t number = 0;
            // Ten digits fit in 64 bits, so stoll cannot overflow. For a longer text number stays
            // 0.
            if (digits.size() <= 10)
                number = std::stoll(digits);
            // A "-" is refused whatever follows it; "-0" is reported as "0". What passes is 1 to
            // parameterTotal, stored from 0 below.
            if (negative || digits.size() > 10 || number < 1 || number > parameterTotal)
                raiseParameterNotInFile((negative && digits != "0" ? "-" : "") + digits, parameterTotal);
            request.parameter = static_cast<std::size_t>(number - 1);
            return request;
        }
        const std::int32_t p = parameterNamed(keywords, name);
        if (p < 1 || p > parameterTotal)
            raiseNoParameterNamed(name);
        request.parameter = static_cast<std::size_t>(p - 1);
    } catch (const RunError& error) {
        // These messages end in ")" or a name, where the error box would
        // not always add its full stop; the row has it every time.
        request.error = error.message() + ".";
    }
    return request;
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

// The per-event table a block at a time: "0" or "1" a population, joined
// by tabs.
class EventTable {
public:
    // The header goes to the sink here, before any event. Population ids pass through tsvText, so
    // the table is tab-separated whatever options.tsv says.
    EventTable(RowSink& sink, const gml::Strategy& strategy) : sink_(sink) {
        std::string header;
        for (std::size_t p = 0; p < strategy.populations.size(); ++p) {
            if (p > 0)
                header += '\t';
            header += tsvText(strategy.populations[p].id);
        }
        header += '\n';
        sink_.write(header);
        // A line takes 2 bytes a population, as "1\t0\t1\n" does with 6 for three, and add() tests
        // the size after each line. The text therefore stays within this reserve and the buffer
        // does not grow again.
        pending_.reserve(kEventChunk + 2 * strategy.populations.size() + 1);
    }

    // Appends one line for each of the first count events of the block just added to run. The
    // membership pointers are fetched anew at each call and not used after it.
    void add(const gml::StrategyRun& run, std::size_t count) {
        const std::size_t n = run.populations();
        columns_.resize(n);
        for (std::size_t p = 0; p < n; ++p)
            columns_[p] = run.membership(p);
        for (std::size_t e = 0; e < count; ++e) {
            for (std::size_t p = 0; p < n; ++p) {
                if (p > 0)
                    pending_ += '\t';
                pending_ += columns_[p][e] != 0 ? '1' : '0';
            }
            pending_ += '\n';
            if (pending_.size() >= kEventChunk) {
                sink_.write(pending_);
                pending_.clear();
            }
        }
    }

    // Writes the piece that never reached kEventChunk; without this call the last lines would be
    // lost. With nothing pending the sink gets an empty write.
    void finish() {
        sink_.write(pending_);
        pending_.clear();
    }

private:
    RowSink& sink_;
    std::string pending_;
    std::vector<const std::uint8_t*> columns_;
};

} // namespace

std::shared_ptr<const StatsStrategy> readStatsStrategy(const std::string& path) {
    std::string bytes;
    try {
        bytes = gml::readDocumentFile(path);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& error) {
        throw StrategyUnusable("cannot read gating strategy " + path + ": " + error.what());
    }
    auto read = std::make_shared<StatsStrategy>();
    try {
        read->strategy = gml::readStrategy(bytes);
    } catch (const gml::StrategyRefused& refused) {
        throw StrategyUnusable("gating strategy " + path + " is refused: " + refused.what());
    }
    // Taken over the document's bytes as read, so even a change of blanks gives another digest.
    read->digest = sha256(bytes);
    return read;
}

// An empty field when there is nothing to divide by, so that it differs from a true 0.0000. 1 of 3
// gives "33.3333".
std::string percentText(std::int64_t count, std::int64_t divisor) {
    if (divisor == 0)
        return {};
    const double percent = (100.0 * static_cast<double>(count)) / static_cast<double>(divisor);
    // As printf's "%.4f" in the C locale, whatever the process's locale.
    char text[400];
    // The longest double in fixed form has 309 digits before the point, so 400 characters are
    // enough and the result needs no check.
    const auto end = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 4);
    return std::string(text, end.ptr);
}

// No value gives an empty field. Zero, nan and infinity are spelled out first, so neither "-0" nor
// a signed nan can appear. 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
std::string measureText(std::optional<double> value) {
    if (!value)
        return {};
    const double v = *value;
    if (v == 0)
        return "0";
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    // As printf's "%.6g" in the C locale.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

// With one --keyword and one --measure this makes 1 + 1 + 7 + 2 + 1 = 12 columns. Keywords and
// measures are named as the user typed them.
std::string gatesHeader(const StatsOptions& options) {
    std::vector<std::string> fields = {"file"};
    fields.insert(fields.end(), options.keywords.begin(), options.keywords.end());
    for (const char* name :
         {"population", "parent", "events", "count", "parent_count", "percent_of_parent", "percent_of_all"})
        fields.emplace_back(name);
    for (const std::string& name : options.measures) {
        fields.push_back(name + " mean");
        fields.push_back(name + " median");
    }
    fields.emplace_back("error");
    return statsLine(fields, options.tsv);
}

// Needs options.strategy to be set. events may be null, and then no per-event table is made. A
// RunError or bad_alloc from the run ends up in the error column and does not leave the function.
GatesRows measureGatesFile(const StatsOptions& options, const std::string& fileName, RowSink* events) {
    const gml::Strategy& strategy = options.strategy->strategy;
    const std::size_t populations = strategy.populations.size();
    const std::size_t measures = options.measures.size();
    // The file's TEXT, read once for the names and the columns alike.
    std::optional<std::optional<fcs::KeywordTable>> text;
    // The outer optional says whether the file was read for its keywords, the inner one whether it
    // had a table, so a file without one is not read again.
    const auto fileText = [&]() -> const std::optional<fcs::KeywordTable>& {
        if (!text)
            text.emplace(fileKeywords(fileName));
        return *text;
    };
    std::string error;
    std::string eventTotal;
    // For each population, the fields from count to the last measure.
    std::vector<std::vector<std::string>> statistics(populations);
    try {
        StandardFcsFile file(fileName, options.reading);
        if (!file.isFcs())
            raiseNotAnFcsFile();
        const fcs::Description& d = file.describe();
        // Set before the steps that can still fail, so the rows of a file that fails later show
        // its events; after an earlier failure the field is empty.
        eventTotal = decimal(d.eventTotal);
        const fcs::KeywordTable none;
        const fcs::KeywordTable& keywords = fileText() ? *fileText() : none;

        gml::RunOptions runOptions;
        runOptions.compensate = options.reading.compensate;
        for (const std::string& name : options.measures)
            runOptions.measures.push_back(measureRequest(name, keywords, d.parameterTotal));
        gml::StrategyRun run(strategy, d, keywords, std::move(runOptions));
        std::optional<EventTable> table;
        if (events != nullptr)
            table.emplace(*events, strategy);
        if (!run.inputs().empty()) {
            ValueBlocks blocks(file, run.inputs());
            while (blocks.next()) {
                const auto count = static_cast<std::size_t>(blocks.count());
                run.addBlock(blocks.columns(), count);
                // Once the error is known for good, the rest of the file
                // cannot change the rows.
                if (run.settled())
                    break;
                // An error can be there before it is settled. Blocks then go on to the run, but
                // the table gets no more lines.
                if (table && !run.error())
                    table->add(run, count);
            }
        }
        if (const std::optional<std::string> failed = run.error()) {
            error = *failed;
        } else {
            if (table)
                table->finish();
            for (std::size_t p = 0; p < populations; ++p) {
                std::vector<std::string>& fields = statistics[p];
                const std::int64_t count = run.count(p);
                const std::int64_t parent = run.parentCount(p);
                fields.push_back(decimal(count));
                fields.push_back(decimal(parent));
                // With 25 events of a parent's 50 in a file of 200, the two fields are "50.0000"
                // and "12.5000".
                fields.push_back(percentText(count, parent));
                fields.push_back(percentText(count, d.eventTotal));
                for (std::size_t m = 0; m < measures; ++m) {
                    fields.push_back(measureText(run.mean(p, m)));
                    fields.push_back(measureText(run.median(p, m)));
                }
            }
        }
    } catch (const RunError& failed) {
        error = errorBoxText(failed.message());
    } catch (const std::bad_alloc&) {
        error = errorBoxText(outOfMemory().message());
    }
    std::vector<std::string> keywordValues;
    // Stands outside the run's try block, so a file that failed there still has its keyword
    // columns filled.
    if (!options.keywords.empty()) {
        try {
            for (const std::string& key : options.keywords)
                keywordValues.push_back(keywordColumn(fileText(), key));
        } catch (const std::bad_alloc&) {
            // Replaces a partly filled list with one empty field for each key, so the columns stay
            // in line. An error already found is kept.
            keywordValues.assign(options.keywords.size(), std::string());
            if (error.empty())
                error = errorBoxText(outOfMemory().message());
        }
    }
    GatesRows rows;
    rows.measured = error.empty();
    for (std::size_t p = 0; p < populations; ++p) {
        const gml::Population& population = strategy.populations[p];
        std::vector<std::string> fields = {fileName};
        fields.insert(fields.end(), keywordValues.begin(), keywordValues.end());
        fields.push_back(population.id);
        fields.push_back(population.parentId);
        fields.push_back(eventTotal);
        // The blanks stand for the four count and percentage fields and a mean and median for each
        // measure, so the error stays in the last column. Statistics gathered before a failure are
        // not shown.
        if (error.empty())
            fields.insert(fields.end(), statistics[p].begin(), statistics[p].end());
        else
            fields.resize(fields.size() + 4 + 2 * measures);
        fields.push_back(error);
        rows.text += statsLine(fields, options.tsv);
    }
    return rows;
}

} // namespace orv
