// The log scale's fast channel against the formula it stands for, around
// every channel boundary, where an estimate would go wrong first, and over
// values of every size.

#include "sample/log_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace orv::fcs {
namespace {

// A row shows as its name wherever the test framework prints it (failure
// messages, the test list), not as a dump of its bytes.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The formula as the rule states it, independently of the program's own.
std::int32_t byTheRule(double x, double range) {
    if (std::isnan(x))
        return -1;
    if (x <= 0)
        return 0;
    const double channel = 1024.0 + 256.0 * std::log10(x / range);
    if (channel < 0)
        return 0;
    if (channel >= 2147483647.0)
        return 2147483647;
    return static_cast<std::int32_t>(std::floor(channel));
}

struct RangeCase {
    std::string name;
    double range;
};

class LogScaleRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(LogScaleRanges, FormulaItself) {
    const double r = GetParam().range;
    for (const double x : {0.0, -0.0, -1.0, r / 1e5, r / 1e4, r / 1e3, r / 2, r - 1, r, 2 * r, 1e300,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(logScaleChannel(x, r), byTheRule(x, r)) << x;
    EXPECT_EQ(logScaleChannel(r, r), 1024);
}

// Every float within 64 steps of each channel boundary, from below channel
// 0 to above channel 1100: inside and outside the estimate's margin.
TEST_P(LogScaleRanges, FastChannelEqualsTheFormulaAtEveryFloatNearABoundary) {
    const double r = GetParam().range;
    const LogScale scale(r);
    int checked = 0;
    for (int k = -8; k <= 1100; ++k) {
        const auto boundary = static_cast<float>(r * std::pow(10.0, (k - 1024) / 256.0));
        float x = boundary;
        for (int step = 0; step < 64; ++step)
            x = std::nextafter(x, 0.0F);
        for (int step = 0; step < 129; ++step, x = std::nextafter(x, std::numeric_limits<float>::infinity())) {
            ASSERT_EQ(scale(x), byTheRule(x, r)) << "x = " << x << " near channel " << k;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 1109 * 129);
}

// Doubles at relative distances from each boundary spread over the margin's
// edge (about 2.7e-7 of x) and beyond.
TEST_P(LogScaleRanges, FastChannelEqualsTheFormulaForDoublesNearABoundary) {
    const double r = GetParam().range;
    const LogScale scale(r);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> offset(-2e-6, 2e-6);
    for (int k = -8; k <= 1100; ++k) {
        const double boundary = r * std::pow(10.0, (k - 1024) / 256.0);
        for (int i = 0; i < 64; ++i) {
            const double x = boundary * (1 + offset(random));
            ASSERT_EQ(scale(x), byTheRule(x, r)) << "x = " << x << " near channel " << k;
        }
    }
}

// Values of any size and sign, and those the estimate leaves to the formula.
TEST_P(LogScaleRanges, FastChannelEqualsTheFormulaForAnyDouble) {
    const double r = GetParam().range;
    const LogScale scale(r);
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::bit_cast<double>(random());
        ASSERT_EQ(scale(x), byTheRule(x, r)) << x;
    }
    for (const double x : {0.0, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(), r, r - 1, r / 1e4})
        EXPECT_EQ(scale(x), byTheRule(x, r)) << x;
}

// Integers as a 20-bit instrument writes them: every value of 0 to 2^20.
TEST_P(LogScaleRanges, FastChannelEqualsTheFormulaForEveryTwentyBitInteger) {
    const double r = GetParam().range;
    const LogScale scale(r);
    for (std::uint32_t v = 0; v <= (1U << 20); ++v)
        ASSERT_EQ(scale(static_cast<double>(v)), byTheRule(static_cast<double>(v), r)) << v;
}

// The decade boundaries R / 10^k lie exactly on a channel boundary
// (1024 - 256 k), where the table's stretches must leave room for rounding:
// a value a few units in the last place below one belongs to the channel
// under it.
TEST(LogScaleDecades, ValuesWithinAFewUnitsOfEachDecadeBoundary) {
    const double r = 5000;
    const LogScale scale(r);
    for (const double boundary : {r, r / 10, r / 100, r / 1000, r / 10000}) {
        double x = boundary;
        for (int step = 0; step < 4; ++step)
            x = std::nextafter(x, 0.0);
        for (int step = 0; step <= 8; ++step, x = std::nextafter(x, r * 2))
            EXPECT_EQ(scale(x), byTheRule(x, r)) << "x = " << x << " near " << boundary;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LogScaleRanges,
                         testing::Values(RangeCase{"JustAboveTwelveBits", 4097}, RangeCase{"SixteenBits", 65536},
                                         RangeCase{"EighteenBits", 262144}, RangeCase{"AMillion", 1000000},
                                         RangeCase{"TwentyFourBits", 16777216}, RangeCase{"AFractionalRange", 420000.5},
                                         RangeCase{"TwentyEightBits", 268435456}, RangeCase{"Huge", 1e300}),
                         [](const testing::TestParamInfo<RangeCase>& row) { return row.param.name; });

} // namespace
} // namespace orv::fcs
