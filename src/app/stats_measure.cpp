#include "app/stats_measure.h"

#include "app/stats_names.h"
#include "app/stats_parameter.h"
#include "base/error_box.h"
#include "base/run_error.h"
#include "gating/series_file.h"
#include "sample/fcs_standard.h"
#include "sample/series_file.h"

#include <algorithm>
#include <new>
#include <optional>

namespace orv {

namespace {

// The gate tests parameter 2 too. A file without one is measured as the
// window measures it as the first file it reads, when that column still
// holds the zeros it started with.
void clearMissingGateColumn(TSampleStore& store) {
    if (store.parameterCount < 2)
        std::fill_n(store.events[1], eventsInMatrix(store.eventCount), 0);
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
            readSeriesFile(store, fileName, reading);
        } catch (const RunError& error) {
            if (error.kind() != ErrorKind::TooManyEvents)
                throw;
            large.emplace(fileName, reading);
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

} // namespace orv
