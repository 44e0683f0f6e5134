/*
 * Checks how gated events become a channel histogram and how a histogram becomes statistics.
 * Events are written into a store, makeHist counts one parameter of those inside the gate and then
 * smooths the counts, and the result is compared with a whole histogram built from sparse pairs,
 * so a stray count in an unlisted channel fails too. histStats runs on hand-made histograms, in
 * channel units and mapped over four decades. The 64-bit histogram repeats the smoothing and
 * channel-unit cases, because both widths must agree when the counts fit 32 bits. Where raw counts
 * are wanted, makeHist gets 0 channels, which leaves out the sweep.
 */
#include "base/run_error.h"
#include "gating/gate.h"
#include "gating/histogram.h"
#include "text/format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace orv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// (channel, count) pairs; every channel not listed holds 0.
using Counts = std::vector<std::pair<int, std::int32_t>>;

// Starts from all zeros and assigns, so a channel listed twice keeps its last count, not the sum.
// The channel is used as an index without a check and must lie inside the histogram.
THistogram histogramOf(const Counts& counts) {
    THistogram hist{};
    for (const auto& [channel, count] : counts)
        hist[static_cast<std::size_t>(channel)] = count;
    return hist;
}

// Fills every entry with one value. A value other than 0 shows whether makeHist replaced old
// contents or, after an error, left them as they were.
THistogram filled(std::int32_t value) {
    THistogram hist;
    hist.fill(value);
    return hist;
}

// Gives each test its own store with the gate reset, so changes to the gate or the events do not
// reach the next test.
class MakeHistTest : public ::testing::Test {
protected:
    // addCounts relies on this: after the reset the gate must admit an event whose parameters 1
    // and 2 are both 0.
    void SetUp() override { resetGate(*store); }

    // One more event with the given values of parameters 1, 2 and 3.
    void addEvent(std::int32_t p1, std::int32_t p2, std::int32_t p3) {
        // The old count is the index of the new event, and the count goes up in the same step.
        // Nothing checks it against kMaxEvents.
        const auto e = static_cast<std::size_t>(store->eventCount++);
        // Parameters are numbered from 1 but columns from 0, so parameter 1 is events[0].
        store->events[0][e] = p1;
        store->events[1][e] = p2;
        store->events[2][e] = p3;
    }

    // Events inside the default gate whose parameter 3 gives these raw counts.
    void addCounts(const Counts& counts) {
        // Turns a histogram back into events: {2, 6} becomes six events with parameter 3 equal to
        // 2. A count of 0 adds none.
        for (const auto& [channel, count] : counts)
            for (std::int32_t k = 0; k < count; ++k)
                addEvent(0, 0, channel);
    }

    // make_unique value-initialises the store on the heap, which keeps the large event matrix off
    // the stack.
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
};

// The expected list must also name the channels that keep their raw counts, since an unlisted
// channel is expected to hold 0.
struct SmoothCase {
    const char* name;
    Counts raw;
    std::int32_t channels;
    Counts smoothed;
};

// GoogleTest finds this overload through the namespace of the argument and prints the case name
// instead of the bytes of the struct.
void PrintTo(const SmoothCase& c, std::ostream* os) { *os << c.name; }

class SmoothingTest : public MakeHistTest, public ::testing::WithParamInterface<SmoothCase> {};

// Each channel from 1 to channels - 2 becomes (left + 2 x own + right) / 4, rounded half to even.
// The sweep goes upwards in place, so left is already smoothed while right is still raw.
TEST_P(SmoothingTest, OneSweepWithSmoothedLeftAndRawRightNeighbour) {
    const SmoothCase& c = GetParam();
    addCounts(c.raw);
    // Counting on top of the -7 would spoil every entry, so a match shows that makeHist clears the
    // histogram first.
    THistogram hist = filled(-7);
    makeHist(hist, *store, 3, store->eventCount, c.channels);
    EXPECT_EQ(hist, histogramOf(c.smoothed));

    // Counted in two parts into 64-bit entries and smoothed once: the same.
    THistogram64 wide{};
    // With an odd number of events the second part gets the extra one.
    const std::int32_t half = store->eventCount / 2;
    addGatedCounts(wide, *store, 3, half);
    // addGatedCounts reads from event 0, so the second part is moved to the front. The two ranges
    // may overlap, which copy_n allows here because the destination starts before the source.
    // Columns 1 to 3 are the ones addEvent writes.
    for (std::int32_t p = 0; p < 3; ++p)
        std::copy_n(store->events[p] + half, store->eventCount - half, store->events[p]);
    addGatedCounts(wide, *store, 3, store->eventCount - half);
    // Smoothing has to wait for the full counts, because rounding does not add up over parts. A 2
    // in channel 1 smooths to 1, but two separate 1s give 0.5 each, which rounds to 0.
    smoothHist(wide, c.channels);
    // Compares entry by entry across the two integer widths. The length is taken from wide, so
    // hist must be at least as long.
    EXPECT_TRUE(std::equal(wide.begin(), wide.end(), hist.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SmoothingTest,
    ::testing::Values(
        // 1.5 -> 2, then (2 + 12 + 0) / 4 = 3.5 -> 4 with the smoothed left neighbour.
        SmoothCase{"SpikeOfSix", {{2, 6}}, 1024, {{1, 2}, {2, 4}, {3, 1}}},
        // 4.5 at channel 3 rounds down to the even 4.
        SmoothCase{"HalfToEven", {{0, 4}, {3, 8}}, 1024, {{0, 4}, {1, 1}, {2, 2}, {3, 4}, {4, 1}}},
        // Beside a lone 2 the quarter rounds away to nothing.
        SmoothCase{"LoneTwo", {{1, 2}}, 1024, {{1, 1}}},
        // Three quarters round up: 0.75 -> 1, then (1 + 6 + 0) / 4 = 1.75 -> 2,
        // then 0.5 -> 0.
        SmoothCase{"ThreeQuarters", {{2, 3}}, 1024, {{1, 1}, {2, 2}}},
        // Channel 0 and everything from channel 255 on keep their raw counts.
        SmoothCase{"Channels256",
                   {{0, 4}, {255, 8}, {256, 8}, {1023, 8}},
                   256,
                   {{0, 4}, {1, 1}, {254, 2}, {255, 8}, {256, 8}, {1023, 8}}},
        SmoothCase{"Channels1024",
                   {{0, 4}, {255, 8}, {256, 8}, {1023, 8}},
                   1024,
                   {{0, 4}, {1, 1}, {254, 2}, {255, 6}, {256, 6}, {257, 2}, {1022, 2}, {1023, 8}}},
        SmoothCase{"ThreeChannelsSmoothOnlyChannel1",
                   {{0, 4}, {1, 8}, {2, 6}, {3, 5}},
                   3,
                   {{0, 4}, {1, 6}, {2, 6}, {3, 5}}},
        SmoothCase{"TwoChannelsStayRaw", {{0, 4}, {1, 8}, {2, 6}}, 2, {{0, 4}, {1, 8}, {2, 6}}},
        SmoothCase{"NoChannelsStayRaw", {{0, 4}, {1, 8}, {2, 6}}, 0, {{0, 4}, {1, 8}, {2, 6}}},
        SmoothCase{"NegativeChannelsStayRaw", {{0, 4}, {1, 8}, {2, 6}}, -5, {{0, 4}, {1, 8}, {2, 6}}},
        // More channels than entries: the sweep still stops before the last entry.
        SmoothCase{"ChannelsBeyondTheHistogram", {{1022, 4}, {1023, 8}}, 5000, {{1021, 1}, {1022, 4}, {1023, 8}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Each event carries its own value of parameter 4, so the channels that are filled tell which
// events the gate admitted.
TEST_F(MakeHistTest, GateTestsParameters1And2WhateverIsCounted) {
    store->gateX1 = 10;
    store->gateX2 = 20;
    store->gateY1 = 30;
    store->gateY2 = 40;
    auto addWithP4 = [this](std::int32_t p1, std::int32_t p2, std::int32_t p4) {
        addEvent(p1, p2, 0);
        // addEvent has already raised the count, so the event just added is at eventCount - 1.
        store->events[3][store->eventCount - 1] = p4;
    };
    addWithP4(10, 30, 100); // both lower bounds are inside
    addWithP4(20, 40, 101); // both upper bounds are inside
    addWithP4(15, 35, 102);
    addWithP4(9, 35, 200);
    addWithP4(21, 35, 201);
    addWithP4(15, 29, 202);
    addWithP4(15, 41, 203);
    addWithP4(35, 15, 204); // each value in the other parameter's range

    THistogram hist = filled(0);
    makeHist(hist, *store, 4, store->eventCount, 0);
    EXPECT_EQ(hist, histogramOf({{100, 1}, {101, 1}, {102, 1}}));

    // The histogram still holds the counts of parameter 4 here. The same three events must now
    // appear under their parameter 1 values, with nothing left from before.
    makeHist(hist, *store, 1, store->eventCount, 0);
    EXPECT_EQ(hist, histogramOf({{10, 1}, {15, 1}, {20, 1}}));
}

TEST_F(MakeHistTest, GateAdmittingNothingGivesZeros) {
    addCounts({{5, 3}, {700, 2}});
    // The events have parameter 1 equal to 0, so a lower bound of 1 shuts out all of them.
    store->gateX1 = 1;
    THistogram hist = filled(9);
    makeHist(hist, *store, 3, store->eventCount, 1024);
    EXPECT_EQ(hist, filled(0));
}

// Leaving out differs from clamping: clamped values would raise channel 0 from 2 to 4 and channel
// 1023 from 1 to 3.
TEST_F(MakeHistTest, ValuesWithoutAChannelAreLeftOut) {
    for (const std::int32_t v : {-1, 1024, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), 0, 1023, 0})
        addEvent(0, 0, v);
    THistogram hist = filled(0);
    makeHist(hist, *store, 3, store->eventCount, 0);
    EXPECT_EQ(hist, histogramOf({{0, 2}, {1023, 1}}));
}

TEST_F(MakeHistTest, CountsOnlyTheFirstCountEvents) {
    addCounts({{5, 1}, {6, 1}, {7, 1}});
    THistogram hist = filled(0);
    makeHist(hist, *store, 3, 2, 0);
    EXPECT_EQ(hist, histogramOf({{5, 1}, {6, 1}}));

    // A negative count reads no event but still clears the earlier result.
    makeHist(hist, *store, 3, -1, 0);
    EXPECT_EQ(hist, filled(0));
}

TEST_F(MakeHistTest, CountBeyondTheMatrixStopsAtItsLastEvent) {
    // A zeroed store holds 32000 events, all inside the default gate at 0.
    store->events[2][kMaxEvents - 1] = 9;
    THistogram hist = filled(0);
    // No event was added in this test, so the number read comes from the argument and not from the
    // store's own count. One event holds 9 and the other kMaxEvents - 1 hold 0.
    makeHist(hist, *store, 3, 40000, 0);
    EXPECT_EQ(hist, histogramOf({{0, kMaxEvents - 1}, {9, 1}}));
}

TEST_F(MakeHistTest, Parameter20IsTheLastColumn) {
    addEvent(0, 0, 0);
    store->events[19][0] = 512;
    THistogram hist = filled(0);
    makeHist(hist, *store, 20, store->eventCount, 0);
    EXPECT_EQ(hist, histogramOf({{512, 1}}));
}

// The range check has to come before the histogram is cleared. It must also test p itself, because
// p - 1 would overflow for the smallest 32-bit value.
TEST_F(MakeHistTest, ParameterOutOfRangeLeavesTheHistogramAlone) {
    addCounts({{5, 3}});
    for (const std::int32_t p : {0, -1, 21, std::numeric_limits<std::int32_t>::min()}) {
        THistogram hist = filled(7);
        EXPECT_THAT([&] { makeHist(hist, *store, p, store->eventCount, 1024); },
                    ThrowsMessage<RunError>(StrEq("Parameter " + std::to_string(p) + " is out of range (1 to 20)")));
        EXPECT_EQ(hist, filled(7)) << "p = " << p;
    }
}

// The mean may differ in the last few bits, while mode, median and total must match exactly.
struct StatsCase {
    const char* name;
    Counts counts;
    std::int32_t channels;
    double mean;
    double mode;
    double median;
    std::int32_t total;
};

void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class ChannelStatsTest : public ::testing::TestWithParam<StatsCase> {};

TEST_P(ChannelStatsTest, InChannelUnitsWhenNotListMode) {
    const StatsCase& c = GetParam();
    // Passing true keeps channel units. For {10, 3}, {20, 1} the mean is (30 + 20) / 4 = 12.5, and
    // the median is 10, where the running count 3 first reaches half of 4.
    const HistStats stats = histStats(histogramOf(c.counts), c.channels, true);
    EXPECT_DOUBLE_EQ(stats.mean, c.mean);
    EXPECT_EQ(stats.mode, c.mode);
    EXPECT_EQ(stats.median, c.median);
    EXPECT_EQ(stats.total, c.total);

    THistogram64 wide{};
    for (const auto& [channel, count] : c.counts)
        wide[static_cast<std::size_t>(channel)] = count;
    const HistStats64 wideStats = histStats(wide, c.channels, true);
    EXPECT_EQ(wideStats.mean, stats.mean);
    EXPECT_EQ(wideStats.mode, stats.mode);
    EXPECT_EQ(wideStats.median, stats.median);
    EXPECT_EQ(wideStats.total, stats.total);
}

// A sample measured in parts may count more events than 32 bits hold: the
// total, the channel sum and the running count must not wrap.
TEST(HistStats64Test, CountsBeyond32BitsStayExact) {
    THistogram64 wide{};
    wide[10] = 2000000000;
    wide[1000] = 3000000000;
    // Half the total is 2.5e9. The running count is 2e9 after channel 10, so the median is only
    // reached at channel 1000.
    const HistStats64 stats = histStats(wide, 1024, true);
    EXPECT_EQ(stats.total, 5000000000);
    EXPECT_EQ(stats.mean, 604.0); // (10 x 2e9 + 1000 x 3e9) / 5e9
    EXPECT_EQ(stats.median, 1000.0);
    EXPECT_EQ(stats.mode, 1000.0);

    THistogram64 spike{};
    // Powers of two divide by 4 without rounding, so each step can be followed: 2^40 / 4 = 2^38,
    // then (2^38 + 2^41) / 4 = 2^36 + 2^39, then a quarter of that.
    spike[5] = std::int64_t{1} << 40;
    smoothHist(spike, 1024);
    EXPECT_EQ(spike[4], std::int64_t{1} << 38);
    EXPECT_EQ(spike[5], (std::int64_t{1} << 36) + (std::int64_t{1} << 39));
    EXPECT_EQ(spike[6], (std::int64_t{1} << 34) + (std::int64_t{1} << 37));
}

// With one event in each of the 1024 channels, the running count reaches 512 at channel 511 while
// the mean is 511.5. All maxima are equal, so the mode is channel 0.
Counts everyChannelOnce() {
    Counts counts;
    for (int channel = 0; channel < 1024; ++channel)
        counts.emplace_back(channel, 1);
    return counts;
}

// In LowestOfEqualMaxima the sum is 15 + 35 + 18 = 68 over 12 events. The running count is 5 at
// channel 3 and 10 at channel 7, so 7 is the first to reach 6.
INSTANTIATE_TEST_SUITE_P(
    Examples, ChannelStatsTest,
    ::testing::Values(
        StatsCase{"Worked", {{10, 3}, {20, 1}}, 1024, 12.5, 10, 10, 4},
        StatsCase{"LowestOfEqualMaxima", {{3, 5}, {7, 5}, {9, 2}}, 1024, 68.0 / 12.0, 3, 7, 12},
        // The running count reaching half the total is enough.
        StatsCase{"EvenSplit", {{0, 2}, {1, 2}}, 1024, 0.5, 0, 0, 4},
        StatsCase{"OddTotal", {{0, 1}, {1, 1}, {2, 1}}, 1024, 1, 0, 1, 3},
        // Half of 5 is 2.5, not 2: channel 4 alone does not reach it.
        StatsCase{"HalfIsReal", {{4, 2}, {6, 1}, {8, 2}}, 1024, 6, 4, 6, 5},
        StatsCase{"AllInChannel0", {{0, 7}}, 1024, 0, 0, 0, 7},
        StatsCase{"AllEqual", everyChannelOnce(), 1024, 511.5, 0, 511, 1024},
        StatsCase{"HigherChannelsIgnored", {{100, 2}, {300, 50}}, 256, 100, 100, 100, 2},
        StatsCase{"ChannelsBeyondTheHistogram", {{1023, 1}}, 5000, 1023, 1023, 1023, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Expected values are the formatted text, nine characters wide with three decimals, so padding and
// rounding are compared as well.
struct MappedCase {
    const char* name;
    Counts counts;
    std::int32_t channels;
    const char* mean;
    const char* mode;
    const char* median;
};

void PrintTo(const MappedCase& c, std::ostream* os) { *os << c.name; }

class MappedStatsTest : public ::testing::TestWithParam<MappedCase> {};

// A channel maps to 10^(4 x channel / channels). Channel 64 of 256 gives 10^1 and channel 512 of
// 1024 gives 10^2, so the result depends on the channel count and not on the channel alone.
TEST_P(MappedStatsTest, FourDecadesOverTheChannelRange) {
    const MappedCase& c = GetParam();
    const HistStats stats = histStats(histogramOf(c.counts), c.channels, false);
    EXPECT_EQ(fmtReal(stats.mean), c.mean);
    EXPECT_EQ(fmtReal(stats.mode), c.mode);
    EXPECT_EQ(fmtReal(stats.median), c.median);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, MappedStatsTest,
    ::testing::Values(MappedCase{"Worked", {{10, 3}, {20, 1}}, 1024, "    1.119", "    1.094", "    1.094"},
                      MappedCase{"Channel0", {{0, 1}}, 1024, "    1.000", "    1.000", "    1.000"},
                      MappedCase{"Quarter256", {{64, 1}}, 256, "   10.000", "   10.000", "   10.000"},
                      MappedCase{"Half1024", {{512, 1}}, 1024, "  100.000", "  100.000", "  100.000"},
                      MappedCase{"Last256", {{255, 1}}, 256, " 9646.616", " 9646.616", " 9646.616"},
                      MappedCase{"Last1024", {{1023, 1}}, 1024, " 9910.459", " 9910.459", " 9910.459"},
                      // The mean is mapped from its fractional channel, not rounded first.
                      MappedCase{"EvenSplit", {{0, 2}, {1, 2}}, 1024, "    1.005", "    1.000", "    1.000"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HistStatsTest, MappingKeepsFullPrecisionAndLeavesTotalAlone) {
    const HistStats stats = histStats(histogramOf({{10, 3}, {20, 1}}), 1024, false);
    // 4 / 1024 is 1 / 256, hence the divisor. The power is taken in long double and rounded to
    // double once.
    EXPECT_DOUBLE_EQ(stats.mean, static_cast<double>(std::pow(10.0L, 12.5L / 256.0L)));
    EXPECT_DOUBLE_EQ(stats.mode, static_cast<double>(std::pow(10.0L, 10.0L / 256.0L)));
    EXPECT_DOUBLE_EQ(stats.median, static_cast<double>(std::pow(10.0L, 10.0L / 256.0L)));
    EXPECT_EQ(stats.total, 4);
}

struct EmptyCase {
    const char* name;
    Counts counts;
    std::int32_t channels;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class EmptyStatsTest : public ::testing::TestWithParam<EmptyCase> {};

// With a total of 0 there is nothing to divide by for the mean, so histStats throws in both units.
// Counts at or above the channel limit do not help: 300 is outside 256, and with 0 or fewer
// channels even channel 0 is outside.
TEST_P(EmptyStatsTest, NothingCountedIsAnInvalidOperation) {
    const EmptyCase& c = GetParam();
    for (const bool modeNotList : {false, true})
        EXPECT_THAT([&] { histStats(histogramOf(c.counts), c.channels, modeNotList); },
                    ThrowsMessage<RunError>(StrEq("Invalid floating point operation")))
            << "modeNotList = " << modeNotList;
}

INSTANTIATE_TEST_SUITE_P(Examples, EmptyStatsTest,
                         ::testing::Values(EmptyCase{"AllZero", {}, 1024},
                                           EmptyCase{"CountsAboveTheChannels", {{300, 5}}, 256},
                                           EmptyCase{"NoChannels", {{0, 5}}, 0},
                                           EmptyCase{"NegativeChannels", {{0, 5}}, -3}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The gate is tested on the store's forward and side scatter, wherever they
// are, also when the histogram's own parameter is one of them; parameters 1
// and 2 then play no part.
TEST_F(MakeHistTest, GatesOnTheScatterPair) {
    store->gateX1 = 100;
    store->gateX2 = 200;
    store->gateY1 = 300;
    store->gateY2 = 400;
    // Parameters 1 and 2 inside the gate, the pair (3, 2) outside: not counted.
    addEvent(150, 350, 10);
    // The pair inside, parameter 1 outside: counted.
    addEvent(900, 350, 150);
    // gateX1 and gateX2 now bound parameter 3, and the Y bounds stay on parameter 2. The first
    // event has 10, outside 100 to 200, and the second has 150.
    store->forwardScatter = 3;
    store->sideScatter = 2;
    THistogram hist{};
    makeHist(hist, *store, 3, store->eventCount, 0);
    EXPECT_EQ(hist[10], 0);
    EXPECT_EQ(hist[150], 1);

    // The same events on the default pair count the other one.
    store->forwardScatter = 1;
    // Back on parameters 1 and 2, the first event is (150, 350) and inside, while the second has
    // 900 and drops out.
    store->sideScatter = 2;
    makeHist(hist, *store, 3, store->eventCount, 0);
    EXPECT_EQ(hist[10], 1);
    EXPECT_EQ(hist[150], 0);
}

} // namespace
} // namespace orv
