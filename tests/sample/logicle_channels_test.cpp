// The logicle display scale of a wide parameter whose load holds values
// below zero: its constants, its channel edges, the width W its load
// chooses, the statistics' mapping, and what a file shows through it.

#include "sample/logicle_channels.h"

#include "gating/gate.h"
#include "gating/histogram.h"
#include "gating/series_file.h"
#include "sample/fcs_reader.h"
#include "sample/fcs_standard.h"
#include "sample/series_file.h"

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv {
namespace {

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The constants for the top of an 18-bit range at the narrowest width, to
// the last bit.
TEST(LogicleScale, ConstantsOfTheNarrowestWidth) {
    const Logicle scale = fcs::logicleOf(262144, 0.5);
    EXPECT_EQ(scale.d(), 4.530271309267249);
    EXPECT_EQ(scale.f(), 110.87459125896834);
    EXPECT_EQ(scale.biexponential(1.0), 262144.0);
}

// Every edge goes to its own channel, the value just below it to the
// channel before; the ends and the values that are no numbers as stated.
TEST(LogicleScale, EdgesAreStrictlyIncreasingAndBoundTheirChannels) {
    for (const double width : {0.5, 1.0, 1.37, 2.0}) {
        for (const double top : {4097.0, 262144.0, 4194304.0}) {
            const fcs::LogicleChannels channels(top, width);
            const auto& e = channels.edges();
            for (std::size_t k = 0; k + 1 < e.size(); ++k)
                ASSERT_LT(e[k], e[k + 1]) << "W " << width << ", T " << top << ", k " << k;
            EXPECT_LT(e[0], 0) << "the scale reaches below 0";
            for (std::size_t k = 0; k < e.size(); ++k) {
                const auto channel = static_cast<std::int32_t>(k);
                ASSERT_EQ(channels(e[k]), channel) << k;
                ASSERT_EQ(channels(std::nextafter(e[k], -kInfinity)), k == 0 ? 0 : channel - 1) << k;
                ASSERT_EQ(channels(std::nextafter(e[k], kInfinity)), k == 1024 ? 1024 : channel) << k;
            }
            // Values all over the scale, of either sign and every magnitude,
            // against a plain search of the edges.
            std::uint64_t state = 88172645463325252ULL;
            for (int n = 0; n < 200000; ++n) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double magnitude = std::ldexp(static_cast<double>(state >> 11) * 0x1p-53, static_cast<int>(state % 90) - 60);
                const double x = (state & 1) != 0 ? -magnitude : magnitude * top / 65536;
                const auto above = std::upper_bound(e.begin(), e.end(), x);
                const std::int32_t expected = x < e[0] ? 0 : x >= e[1024] ? 1024 : static_cast<std::int32_t>(above - e.begin()) - 1;
                ASSERT_EQ(channels(x), expected) << x;
            }
            std::vector<double> near = {0.0, -0.0, 1e-300, -1e-300, 0x1p-40, -0x1p-40};
            // Powers of two and their neighbours, where the table's stretches
            // begin and the values near 0 give way to them.
            for (int power = -24; power <= 24; ++power)
                for (const double sign : {1.0, -1.0}) {
                    const double x = sign * std::ldexp(1.0, power) * top / 65536;
                    near.insert(near.end(), {x, std::nextafter(x, -kInfinity), std::nextafter(x, kInfinity)});
                }
            for (const double x : near) {
                const auto above = std::upper_bound(e.begin(), e.end(), x);
                const std::int32_t expected = x < e[0] ? 0 : static_cast<std::int32_t>(above - e.begin()) - 1;
                EXPECT_EQ(channels(x), expected) << x;
            }
            EXPECT_EQ(channels(-kInfinity), 0);
            EXPECT_EQ(channels(kInfinity), 1024);
            EXPECT_EQ(channels(kNaN), -1);
            EXPECT_EQ(channels(-1e300), 0);
        }
    }
}

// The channel of a value takes one step over the edges without a branch,
// and walks further only for a scale whose stretches hold more than one
// edge: none of the widths W can take, at tops from 10 to 30 bits.
TEST(LogicleScale, EveryWidthAndTopHoldsOneEdgeAStretchAtMost) {
    for (int hundredths = 50; hundredths <= 200; ++hundredths)
        for (const double top : {1024.0, 4097.0, 65536.0, 262144.0, 4194304.0, 1073741824.0}) {
            const fcs::LogicleChannels channels(top, hundredths / 100.0);
            ASSERT_LE(channels.steps(), 1) << "W " << hundredths / 100.0 << ", T " << top;
        }
}

// W from the values below 0: r is the (floor(n / 20) + 1)-th smallest;
// W = (4.5 - log10(T / -r)) / 2 within 0.5 to 2.
struct WidthCase {
    std::string name;
    std::vector<double> negatives;
    double width;
};

class LogicleWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(LogicleWidths, FollowTheFifthPercentile) {
    std::vector<double> negatives = GetParam().negatives;
    EXPECT_DOUBLE_EQ(fcs::logicleWidth(262144, negatives), GetParam().width);
}

std::vector<double> manyNegatives() {
    // 25 values: floor(25 / 20) = 1, so the second smallest, -2621.44, is r:
    // T / -r = 100, W = (4.5 - 2) / 2.
    std::vector<double> v(23, -1.0);
    v.push_back(-26214.4);
    v.push_back(-2621.44);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogicleWidths,
    testing::Values(
        // One value: r = -26.2144, T / -r = 10^4, W = (4.5 - 4) / 2 = 0.25,
        // raised to 0.5.
        WidthCase{"RaisedToTheNarrowest", {-26.2144}, 0.5},
        // Fewer than 20 values: floor(n / 20) = 0, the smallest; T / -r =
        // 10, W = (4.5 - 1) / 2.
        WidthCase{"SmallestOfFewerThanTwenty", {-1, -2, -26214.4, -3}, 1.75},
        WidthCase{"SecondSmallestOfTwentyFive", manyNegatives(), 1.25},
        // r below -T: log10 below 0, W above 2.
        WidthCase{"LoweredToTheWidest", {-5e6}, 2.0},
        // A subnormal r: T / -r is infinite, W minus infinity, so 0.5.
        WidthCase{"SubnormalValue", {-4.9e-324}, 0.5}),
    [](const testing::TestParamInfo<WidthCase>& row) { return row.param.name; });

// A statistic in channels as a value in ten thousandths of T: the top
// channel is T itself, data zero (channel 1024 x W / 4.5) is 0, and below it
// the value is negative.
TEST(LogicleScale, StatisticsReportTenThousandthsOfTheTop) {
    EXPECT_EQ(fcs::logicleStatistic(1024, 262144, 0.5), 10000.0);
    EXPECT_NEAR(fcs::logicleStatistic(1024 * 0.5 / 4.5, 262144, 0.5), 0.0, 1e-12);
    EXPECT_LT(fcs::logicleStatistic(50, 262144, 0.5), 0.0);
}

// ---------------------------------------------------------------------------
// Through files: a float parameter of range 262144 whose load holds values
// below 0 takes the logicle scale; one without keeps the four decades.

class LogicleFiles : public testing::Test {
protected:
    LogicleFiles() { store->fileSelected = true; }

    std::string write(const test::StandardFcs& f, const std::string& name = "logicle.fcs") {
        const std::string path = dir.file(name);
        test::writeStandardFcs(path, f);
        return path;
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// Parameter 1 spread over -2000 to 200000, parameter 2 positive only.
test::StandardFcs belowZero(int events) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(2, {"32", "262144", ""});
    for (int e = 0; e < events; ++e)
        f.reals.push_back({-2000.0 + 202000.0 * e / events, 10.0 + e});
    f.keywords = {{"$P1N", "FL1-A"}, {"$P2N", "FL2-A"}};
    return f;
}

TEST_F(LogicleFiles, ValuesBelowZeroTakeTheLogicleScale) {
    readFcs3(*store, write(belowZero(100)), log);
    // Only the first value lies below 0: r is -2000.
    std::vector<double> negatives{-2000};
    const double width = fcs::logicleWidth(262144, negatives);
    const fcs::LogicleChannels scale(262144, width);
    EXPECT_THAT(log.lines, testing::Contains("Parameter 1 is FL1-A: " + scale.ruleText("262144")));
    EXPECT_THAT(log.lines, testing::Contains("Parameter 2 is FL2-A: channel = 1024 + 256 x log10(value / 262144)"));
    EXPECT_EQ(store->events[0][0], scale(-2000.0f));
    EXPECT_GT(store->events[0][0], 0) << "a value below 0 has a place of its own";
    EXPECT_EQ(store->logicleTop[0], 262144.0);
    EXPECT_EQ(store->logicleWidth[0], width);
    EXPECT_EQ(store->logicleTop[1], 0.0);
}

// Parameters whose values below 0 give the same width on the same top share
// one scale; a different top or width has a scale of its own. Each one's
// channels are those of a scale made for it alone.
TEST_F(LogicleFiles, EveryParameterHasTheScaleOfItsOwnTopAndWidth) {
    struct Column {
        const char* range;
        double top;
        double below; // the one value below 0
    };
    const Column columns[] = {
        {"262144", 262144, -2000}, {"262144", 262144, -2000}, {"262144", 262144, -1},
        {"1048576", 1048576, -1},  {"262144", 262144, -50000}, {"262144", 262144, -2000},
    };
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters.clear();
    for (const Column& c : columns)
        f.parameters.push_back({"32", c.range, ""});
    const int events = 50;
    for (int e = 0; e < events; ++e) {
        std::vector<double> event;
        for (const Column& c : columns)
            event.push_back(e == 0 ? c.below : 10.0 + 997.0 * e);
        f.reals.push_back(event);
    }
    readFcs3(*store, write(f), log);
    for (std::size_t p = 0; p < std::size(columns); ++p) {
        SCOPED_TRACE(testing::Message() << "parameter " << p + 1);
        std::vector<double> negatives{columns[p].below};
        const double width = fcs::logicleWidth(columns[p].top, negatives);
        EXPECT_EQ(store->logicleTop[p], columns[p].top);
        EXPECT_EQ(store->logicleWidth[p], width);
        const fcs::LogicleChannels scale(columns[p].top, width);
        for (int e = 0; e < events; ++e)
            ASSERT_EQ(store->events[p][e], scale(static_cast<double>(static_cast<float>(f.reals[e][p])))) << e;
    }
    // The least width on either top, and a larger one.
    EXPECT_EQ(store->logicleWidth[2], store->logicleWidth[3]);
    EXPECT_NE(store->logicleWidth[0], store->logicleWidth[4]);
}

// The rule's text: T as the file writes it, W with four decimals, ties to
// even.
TEST(LogicleScale, RuleTextRoundsTheWidthToFourDecimals) {
    EXPECT_EQ(fcs::LogicleChannels(262144, 0.53125).ruleText("262144.0"),
              "channel = 1024 x logicle(value; T=262144.0, W=0.5312, M=4.5)");
    EXPECT_EQ(fcs::LogicleChannels(262144, 2).ruleText("262144"),
              "channel = 1024 x logicle(value; T=262144, W=2.0000, M=4.5)");
}

// A load of the block reader decides its scale once, from its first load:
// values below 0 only in a later load leave the four decades, and a scale
// chosen by the first load holds for the later ones.
TEST_F(LogicleFiles, TheFirstLoadDecidesForEveryLoad) {
    test::StandardFcs late = belowZero(6);
    for (auto& event : late.reals)
        event[0] = std::fabs(event[0]) + 1;
    late.reals[4][0] = -500;
    StandardFcsFile lateFile(write(late, "late.fcs"));
    lateFile.describe();
    EventBlocks lateBlocks(lateFile, {3});
    ASSERT_TRUE(lateBlocks.next(*store));
    ASSERT_TRUE(lateBlocks.next(*store));
    EXPECT_EQ(store->events[0][1], 0) << "four decades: below 0 is channel 0";
    EXPECT_EQ(store->logicleTop[0], 0.0);
    EXPECT_THAT(lateBlocks.ruleText(0), testing::StartsWith("channel = 1024 + 256"));

    test::StandardFcs early = belowZero(6);
    early.reals[4][0] = -500;
    StandardFcsFile earlyFile(write(early, "early.fcs"));
    earlyFile.describe();
    EventBlocks earlyBlocks(earlyFile, {3});
    ASSERT_TRUE(earlyBlocks.next(*store));
    const double width = store->logicleWidth[0];
    ASSERT_GT(store->logicleTop[0], 0.0);
    ASSERT_TRUE(earlyBlocks.next(*store));
    EXPECT_EQ(store->logicleWidth[0], width);
    EXPECT_EQ(store->events[0][1], fcs::LogicleChannels(262144, width)(-500.0));
}

// The series run reports a logicle parameter's statistics as values of its
// scale; a simple-reading load afterwards has no logicle scale left.
TEST_F(LogicleFiles, SeriesStatisticsFollowTheScale) {
    resetGate(*store);
    readSeriesFile(*store, write(belowZero(200), "run001.fcs"));
    ASSERT_GT(store->logicleTop[0], 0.0);
    const HistStats stats = measureSeriesFile(*store, 1);
    THistogram hist;
    makeHist(hist, *store, 1, store->eventCount, store->channelCount);
    const HistStats channels = histStats(hist, store->channelCount, true);
    EXPECT_EQ(stats.mean, fcs::logicleStatistic(channels.mean, 262144, store->logicleWidth[0]));
    EXPECT_EQ(stats.median, fcs::logicleStatistic(channels.median, 262144, store->logicleWidth[0]));
    EXPECT_EQ(stats.total, channels.total);

    test::FcsFile simple;
    simple.events = test::sampleEvents(100, 5, 1024);
    test::writeFcs(dir.file("simple.bin"), simple);
    readSeriesFile(*store, dir.file("simple.bin"));
    EXPECT_EQ(store->logicleTop[0], 0.0);
}

} // namespace
} // namespace orv
