#include "app/stats_measure.h"

#include "app/stats_names.h"
#include "app/stats_parameter.h"
#include "base/error_box.h"
#include "base/run_error.h"
#include "gating/series_file.h"
#include "sample/fcs_standard.h"
#include "sample/series_file.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace orv {

namespace {

// The gate tests parameter 2 too. A file without one is measured as the
// window measures it as the first file it reads, when that column still
// holds the zeros it started with.
void clearMissingGateColumn(TSampleStore& store) {
    if (store.parameterCount < 2)
        std::fill_n(store.events[1], eventsInMatrix(store.eventCount), 0);
}

// The loaded parameters (from 0) a row reads: the one measured and the two
// the gate tests; no other is decoded, compensated or mapped, their rows of
// the store left as they were (no row reads them). A parameter the row
// cannot pick needs no channels at all: the row then carries the pick's
// error, which comes only after the reading's own.
std::vector<bool> rowParameters(const fcs::Description& d, const std::function<std::int32_t()>& pick) {
    std::vector<bool> wanted(static_cast<std::size_t>(d.loadedParameters), false);
    const auto mark = [&wanted](std::int32_t p) {
        if (p >= 1 && static_cast<std::size_t>(p) <= wanted.size())
            wanted[static_cast<std::size_t>(p - 1)] = true;
    };
    try {
        mark(pick());
    } catch (const RunError&) {
        return wanted;
    }
    mark(d.forwardScatter);
    mark(d.sideScatter);
    return wanted;
}

} // namespace

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const ReadingOptions& reading) {
    return measureStatsFile(store, fileName, parameter, std::vector<std::string>(), reading);
}

StatsRow measureStatsFile(TSampleStore& store, const std::string& fileName, const StatsParameter& parameter,
                          const std::vector<std::string>& keywords, const ReadingOptions& reading) {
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
    const auto keywordsOf = [&]() -> const fcs::KeywordTable* {
        const auto& table = fileText();
        return table ? &*table : nullptr;
    };
    const WantedParameters wanted = [&](const fcs::Description& d) {
        return rowParameters(d, [&] { return pickParameter(parameter, d.loadedParameters, keywordsOf); });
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
            readSeriesFile(store, fileName, reading, wanted);
        } catch (const RunError& error) {
            if (error.kind() != ErrorKind::TooManyEvents)
                throw;
            large.emplace(fileName, reading);
            if (!large->isFcs())
                throw;
            blocks.emplace(*large, BlockLimits{}, wanted(large->describe()));
            blocks->next(store);
        }
        row.loaded = true;
        row.events = blocks ? blocks->description().eventTotal : store.eventCount;
        row.parameters = store.parameterCount;
        row.channels = store.channelCount;
        const std::int32_t p = pickParameter(parameter, store.parameterCount, keywordsOf);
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

} // namespace orv
