// orvalent-stats makes the channels of the parameters a row reads only (the
// one measured and the gate's forward and side scatter): its rows against
// those of a reading of every parameter, on multicolour files whose matrix
// does and does not name the measured parameter, names parameters beyond
// the 20 loaded, on every forward and side scatter pair, and on files of
// more events than the store holds.

#include "app/stats_measure.h"
#include "base/error_box.h"
#include "gating/series_file.h"
#include "sample/fcs_standard.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

// What no decoded channel holds: a row of the store still holding it was
// never written.
constexpr std::int32_t kUntouched = -7777;

std::unique_ptr<TSampleStore> gatedStore() {
    auto store = std::make_unique<TSampleStore>();
    // A gate that leaves out events on both of its parameters, so that the
    // row shows which columns it tested.
    store->gateX1 = 150;
    store->gateX2 = 820;
    store->gateY1 = 0;
    store->gateY2 = 760;
    for (auto& column : store->events)
        std::fill(std::begin(column), std::end(column), kUntouched);
    return store;
}

void clearMissingGateColumn(TSampleStore& store) {
    if (store.parameterCount < 2)
        std::fill_n(store.events[1], eventsInMatrix(store.eventCount), 0);
}

// The row's statistics as a reading of every parameter gives them: each
// load of the whole file made in full and counted.
HistStats64 everyParameter(const std::string& name, std::int32_t p, const ReadingOptions& reading) {
    auto store = gatedStore();
    StandardFcsFile file(name, reading);
    file.describe();
    EventBlocks blocks(file);
    blocks.next(*store);
    return measureSeriesFileInBlocks(*store, blocks, p, clearMissingGateColumn);
}

struct Multicolour {
    int parameters = 6;
    int events = 3000;
    char type = 'I';
    // The parameters (from 1) the spillover matrix names.
    std::vector<int> matrix;
    // Forward and side scatter (from 1), named so; 0 for names that say
    // nothing of scatter.
    int forward = 0;
    int side = 0;
    std::uint32_t seed = 1;
};

std::string parameterName(const Multicolour& m, int p) {
    if (p == m.forward)
        return "FSC-A";
    if (p == m.side)
        return "SSC-A";
    return "FL" + std::to_string(p);
}

// Integers over 1024 channels, or floats of which about one in eight lies
// below 0 (so that a logicle scale is chosen for them); the matrix spills a
// tenth of each named parameter into the next and a twentieth into the
// one before.
void writeMulticolour(const std::string& name, const Multicolour& m) {
    test::StandardFcs file;
    file.dataType = m.type;
    const std::string bits = m.type == 'I' ? "16" : "32";
    file.parameters = std::vector<test::StandardParameter>(static_cast<std::size_t>(m.parameters), {bits, "1024", ""});
    for (const auto& event : test::sampleEvents(m.events, m.parameters, 1024, m.seed)) {
        if (m.type == 'I') {
            file.integers.emplace_back(event.begin(), event.end());
        } else {
            std::vector<double> values;
            for (const std::int64_t v : event)
                values.push_back(static_cast<double>(v) - 128.0 + 0.25);
            file.reals.push_back(values);
        }
    }
    for (int p = 1; p <= m.parameters; ++p)
        file.keywords.emplace_back("$P" + std::to_string(p) + "N", parameterName(m, p));
    if (!m.matrix.empty()) {
        const std::size_t n = m.matrix.size();
        std::string spill = std::to_string(n);
        for (const int p : m.matrix)
            spill += "," + parameterName(m, p);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                spill += i == j ? ",1" : j == i + 1 ? ",0.1" : j + 1 == i ? ",0.05" : ",0";
        file.keywords.emplace_back("$SPILLOVER", spill);
    }
    test::writeStandardFcs(name, file);
}

// The row of parameter p is that of a reading of every parameter, and only
// the measured parameter's and the gate's rows of the store were written.
void expectRowOfEveryParameter(const std::string& name, std::int32_t p, const ReadingOptions& reading) {
    SCOPED_TRACE("parameter " + std::to_string(p) + (reading.compensate ? "" : ", not compensated"));
    auto store = gatedStore();
    const StatsRow row = measureStatsFile(*store, name, {p, ""}, reading);
    ASSERT_EQ(row.error, "");
    const HistStats64 whole = everyParameter(name, p, reading);
    EXPECT_GT(whole.total, 0);
    EXPECT_EQ(row.stats.total, whole.total);
    EXPECT_EQ(row.stats.mean, whole.mean);
    EXPECT_EQ(row.stats.mode, whole.mode);
    EXPECT_EQ(row.stats.median, whole.median);
    const auto count = static_cast<std::size_t>(store->eventCount);
    for (std::int32_t q = 1; q <= kMaxParameters; ++q) {
        const std::int32_t* column = store->events[q - 1];
        const bool untouched = std::all_of(column, column + count, [](std::int32_t v) { return v == kUntouched; });
        const bool read = q == p || q == store->forwardScatter || q == store->sideScatter;
        EXPECT_EQ(untouched, !read) << "parameter " << q;
    }
}

struct NeededCase {
    const char* label;
    Multicolour file;
    std::vector<std::int32_t> measured;
};

void PrintTo(const NeededCase& c, std::ostream* out) { *out << c.label; }

class StatsNeeded : public testing::TestWithParam<NeededCase> {};

TEST_P(StatsNeeded, RowsAreThoseOfAReadingOfEveryParameter) {
    const NeededCase& c = GetParam();
    const test::TempDir dir;
    const std::string name = dir.file("colours.fcs");
    writeMulticolour(name, c.file);
    for (const bool compensate : {true, false})
        for (const std::int32_t p : c.measured)
            expectRowOfEveryParameter(name, p, {compensate});
}

const NeededCase kNeededCases[] = {
    // Parameters 3 to 5 in the matrix, 1, 2 and 6 not.
    {"MeasuredInTheMatrixAndNot", {6, 3000, 'I', {3, 4, 5}, 0, 0, 11}, {1, 2, 3, 4, 5, 6}},
    // The gate's own parameters compensated, the one measured not.
    {"GatePairInTheMatrix", {5, 2500, 'I', {1, 2}, 1, 2, 12}, {1, 2, 3, 5}},
    // Compensated values below 0 put parameters on a logicle scale, each
    // chosen from its own values only.
    {"FloatsOnLogicleScales", {8, 3000, 'F', {2, 3, 4, 7}, 0, 0, 13}, {1, 2, 3, 4, 7, 8}},
    // The matrix names parameters beyond the 20 loaded: their raw values
    // still go into the sums of the loaded ones.
    {"MatrixBeyondTheLoadedTwenty", {24, 2000, 'F', {18, 19, 20, 21, 22, 23}, 0, 0, 14}, {1, 17, 18, 19, 20}},
    {"MeasuredLastLoadedOfTwentyFour", {24, 2000, 'I', {3, 20, 24}, 5, 9, 15}, {3, 5, 9, 20}},
    // Every load of a file longer than the store.
    {"MoreEventsThanTheStore", {5, 70001, 'I', {2, 3, 4}, 0, 0, 16}, {1, 2, 3, 5}},
    {"MoreEventsThanTheStoreOnLogicle", {4, 40000, 'F', {1, 3}, 0, 0, 17}, {1, 3, 4}},
    {"OneParameter", {1, 1500, 'I', {}, 0, 0, 18}, {1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatsNeeded, testing::ValuesIn(kNeededCases),
                         [](const testing::TestParamInfo<NeededCase>& param) { return std::string(param.param.label); });

// Forward and side scatter wherever the file names them, the measured
// parameter one of them or neither; two of the four in the matrix.
TEST(StatsNeededGate, EveryScatterPairGivesTheRowOfEveryParameter) {
    const test::TempDir dir;
    for (int forward = 1; forward <= 4; ++forward) {
        for (int side = 1; side <= 4; ++side) {
            if (side == forward)
                continue;
            SCOPED_TRACE("forward " + std::to_string(forward) + ", side " + std::to_string(side));
            const std::string name = dir.file("pair" + std::to_string(forward) + std::to_string(side) + ".fcs");
            writeMulticolour(name, {4, 2500, 'I', {2, 3}, forward, side, static_cast<std::uint32_t>(20 + forward)});
            auto store = gatedStore();
            measureStatsFile(*store, name, {1, ""});
            EXPECT_EQ(store->forwardScatter, forward);
            EXPECT_EQ(store->sideScatter, side);
            for (std::int32_t p = 1; p <= 4; ++p)
                expectRowOfEveryParameter(name, p, {});
        }
    }
}

// A parameter the row cannot pick is its error, with the file's sizes, on
// one load or many.
TEST(StatsNeededErrors, AParameterTheRowCannotPickKeepsItsError) {
    const test::TempDir dir;
    struct ErrorCase {
        int events;
        StatsParameter parameter;
        std::string message;
    };
    const ErrorCase cases[] = {
        {3000, {9, ""}, "Parameter 9 is out of range (1 to 6)"},
        {3000, {1, "CD99"}, "No parameter named CD99"},
        {3000, {1, "CD99|7"}, "Parameter 7 is out of range (1 to 6)"},
        {40000, {8, ""}, "Parameter 8 is out of range (1 to 6)"},
        {40000, {1, "SSC"}, "No parameter named SSC"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string name = dir.file("six.fcs");
        writeMulticolour(name, {6, c.events, 'I', {2, 4}, 0, 0, 30});
        auto store = gatedStore();
        const StatsRow row = measureStatsFile(*store, name, c.parameter);
        EXPECT_EQ(row.error, errorBoxText(c.message));
        EXPECT_TRUE(row.loaded);
        EXPECT_EQ(row.events, c.events);
        EXPECT_EQ(row.parameters, 6);
        EXPECT_EQ(row.channels, 1024);
    }
}

} // namespace
} // namespace orv
