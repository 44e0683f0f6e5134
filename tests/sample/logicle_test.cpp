// The logicle and hyperlog scales against values computed independently of
// this program (17 significant digits, each read back as exactly that
// double): the constants, forward values on both sides of zero, the inverse,
// and the parameter ranges that are accepted.

#include "sample/logicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orv {
namespace {

// The constraint keeps this template to rows that have a name. It also makes it the better match
// than the framework's own generic PrintTo, with which an unconstrained one would be ambiguous.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Supplies the suffix of each test's name, so a row's name must be unique in its suite and hold
// only letters, digits and underscores.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& row) { return row.param.name; }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A data value v and the position y that forward() must give for it, 1.0 being the top of the
// range.
struct Point {
    double v;
    double y;
};

// The parameters p are given in the order T, W, M, A. With b = (M + A) ln 10, the scale at
// position y is a e^(by) - c e^(-dy) + f from data zero upwards; x1 is the position of data zero.
struct LogicleCase {
    std::string name;
    LogicleParameters p;
    double d, a, c, f, t0, x1;
    std::vector<Point> points;
};

class LogicleReference : public testing::TestWithParam<LogicleCase> {};

// EXPECT_EQ on doubles allows no tolerance, so a change that merely reorders the arithmetic of the
// scale can fail here. The constants are compared only once the search for them has converged.
TEST_P(LogicleReference, ConstantsAndForwardValuesToTheLastBit) {
    const LogicleCase& k = GetParam();
    ASSERT_TRUE(logicleParametersAllowed(k.p));
    const Logicle scale(k.p);
    ASSERT_TRUE(scale.converged());
    EXPECT_EQ(scale.d(), k.d);
    EXPECT_EQ(scale.a(), k.a);
    EXPECT_EQ(scale.c(), k.c);
    EXPECT_EQ(scale.f(), k.f);
    // The first series coefficient is the slope at data zero: 1 / 892.51 = 0.00112042, the
    // distance from the position of 0 to that of 1 in the first set. The second is exactly 0
    // because the logicle has no curvature there.
    EXPECT_EQ(scale.taylor()[0], k.t0);
    EXPECT_EQ(scale.taylor()[1], 0.0);
    EXPECT_EQ(scale.x1(), k.x1);
    for (const Point& point : k.points) {
        const std::optional<double> y = scale.forward(point.v);
        // An empty result has to stop the test here, since the next line dereferences it.
        ASSERT_TRUE(y.has_value()) << point.v;
        EXPECT_EQ(*y, point.y) << "v = " << point.v;
    }
}

// Data zero lies at (W + A) / (M + A): 0.5 / 4.5 = 1/9 in the first set and 1.5 / 4.5 = 1/3 in the
// second, which covers an A other than 0. Values of opposite sign lie at equal distances either
// side of it.
INSTANTIATE_TEST_SUITE_P(
    Sets, LogicleReference,
    testing::Values(LogicleCase{"T262144_W05_M45_A0",
                                {262144, 0.5, 4.5, 0},
                                4.5302713092672491,
                                8.2862922736730606,
                                226.76509702763542,
                                110.87459125896834,
                                892.51284012350607,
                                0.11111111111111110,
                                {{-1000, -0.23211535395017646},
                                 {-1, 0.10999069007303790},
                                 {0, 0.11111111111111110},
                                 {-0.0, 0.11111111111111110},
                                 {1, 0.11223153214918431},
                                 {100, 0.21318108753019682},
                                 {1000, 0.45433757617239867},
                                 {262144, 1.0}}},
                    LogicleCase{"T10000_W1_M4_A05",
                                {10000, 1, 4, 0.5},
                                2.4858443251465334,
                                0.31215056666030505,
                                392.76746138583712,
                                161.63230988125162,
                                528.61107709708131,
                                0.33333333333333331,
                                {{-10, 0.31444588072846696},
                                 {0, 0.33333333333333331},
                                 {10, 0.35222078593819967},
                                 {1000, 0.76848680084304066}}}),
    caseName<LogicleCase>);

TEST(Logicle, InverseAtZeroAndAcrossTheScale) {
    const Logicle scale({262144, 0.5, 4.5, 0});
    // Positions below x1 mirror those above it, so position 0 is the negative of position 2/9.
    // There a e^(2b/9) and c e^(-2d/9) are both about 82.86 and cancel, which leaves -f, here one
    // rounding away from the constant f.
    EXPECT_EQ(scale.biexponential(0), -110.87459125896835);
    EXPECT_EQ(scale.biexponential(scale.x1()), 0.0);
    EXPECT_EQ(scale.biexponential(1), 262144.0);
    // The inverse undoes the forward value to within a few units in the
    // last place, on both sides of data zero, in the series and beyond it.
    for (const double v : {-5000.0, -100.0, -1.0, -1e-6, 1e-6, 0.5, 3.0, 100.0, 1000.0, 50000.0, 262144.0}) {
        const double back = scale.biexponential(*scale.forward(v));
        // The relative part governs large values (2.6e-7 at 262144). The absolute part governs
        // those near zero, where 1e-6 would otherwise be allowed an error of only 1e-18.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-12 + 1e-9) << v;
    }
    // Increasing, as the display's channel edges need.
    double last = -kInf;
    for (int k = 0; k <= 1024; ++k) {
        const double e = scale.biexponential(k / 1024.0);
        EXPECT_GT(e, last) << k;
        last = e;
    }
}

// An empty optional equals no value, so these comparisons also require a result to be present. NaN
// differs even from itself and needs isnan.
TEST(Logicle, ValuesThatAreNotFiniteStayAsTheyAre) {
    const Logicle scale({262144, 0.5, 4.5, 0});
    EXPECT_EQ(scale.forward(kInf), kInf);
    EXPECT_EQ(scale.forward(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(*scale.forward(kNaN)));
}

// Failure to settle is reported as an empty optional, for either sign, so a caller must test the
// result before using it. Infinity, though larger than these values, does give a result.
TEST(Logicle, FarAboveTheRangeHalleysMethodDoesNotSettle) {
    const Logicle scale({262144, 0.5, 4.5, 0});
    EXPECT_TRUE(scale.forward(1e150).has_value());
    EXPECT_FALSE(scale.forward(1e161).has_value());
    EXPECT_FALSE(scale.forward(1e200).has_value());
    EXPECT_FALSE(scale.forward(-1e200).has_value());
}

// With W and A both 0 there is no linear region, and data zero falls on the left end of the scale,
// x1 = 0 / 4.5.
TEST(Logicle, NoLinearWidthTakesDAsB) {
    const Logicle scale({262144, 0, 4.5, 0});
    ASSERT_TRUE(scale.converged());
    EXPECT_EQ(scale.d(), scale.b());
    EXPECT_EQ(scale.x1(), 0.0);
}

// The hyperlog is a e^(by) + cy - f from data zero upwards, with no second exponential and so no
// d.
struct HyperlogCase {
    std::string name;
    LogicleParameters p;
    double a, c, f, t0, v0;
    std::vector<Point> points;
};

class HyperlogReference : public testing::TestWithParam<HyperlogCase> {};

TEST_P(HyperlogReference, ConstantsAndForwardValuesToTheLastBit) {
    const HyperlogCase& k = GetParam();
    ASSERT_TRUE(hyperlogParametersAllowed(k.p));
    const Hyperlog scale(k.p);
    EXPECT_EQ(scale.a(), k.a);
    EXPECT_EQ(scale.c(), k.c);
    EXPECT_EQ(scale.f(), k.f);
    EXPECT_EQ(scale.taylor()[0], k.t0);
    // Unlike the logicle, the hyperlog curves at data zero. Its slope there is 10ab + c = 32.418 +
    // 140.789 = 173.207, the expected t0.
    EXPECT_NE(scale.taylor()[1], 0.0);
    // v0 is a e^(by) + cy at y = 2W / (M + A) = 4/9, with f not subtracted: 31.286 + 62.573 =
    // 93.859.
    EXPECT_EQ(scale.v0(), k.v0);
    for (const Point& point : k.points) {
        const std::optional<double> y = scale.forward(point.v);
        ASSERT_TRUE(y.has_value()) << point.v;
        EXPECT_EQ(*y, point.y) << "v = " << point.v;
    }
    EXPECT_EQ(scale.forward(kInf), kInf);
    EXPECT_TRUE(std::isnan(*scale.forward(kNaN)));
}

INSTANTIATE_TEST_SUITE_P(Sets, HyperlogReference,
                         testing::Values(HyperlogCase{"T10000_W1_M45_A0",
                                                      {10000, 1, 4.5, 0},
                                                      0.31286393308750238,
                                                      140.78876988937614,
                                                      34.415032639625274,
                                                      173.20658217020079,
                                                      93.859179926250761,
                                                      {{-10, 0.16796205625418364},
                                                       {0, 0.22222222222222221},
                                                       {10, 0.27648238819026077},
                                                       {1000, 0.77137079239420481}}}),
                         caseName<HyperlogCase>);

// Values a hundred times T and far beyond still settle; the last one shows that a finite value can
// come back empty.
TEST(Hyperlog, FarAboveTheRangeTenStepsDoNotSettle) {
    const Hyperlog scale({10000, 1, 4.5, 0});
    EXPECT_TRUE(scale.forward(1e6).has_value());
    EXPECT_TRUE(scale.forward(1e13).has_value());
    EXPECT_FALSE(scale.forward(6.9804084449867807e18).has_value());
}

// The two scales have separate expectations because the hyperlog is stricter: it refuses a W of 0
// or close to it, which the logicle accepts.
struct RangeCase {
    std::string name;
    LogicleParameters p;
    bool logicle;
    bool hyperlog;
};

class LogicleRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(LogicleRanges, AllowedOrNot) {
    EXPECT_EQ(logicleParametersAllowed(GetParam().p), GetParam().logicle);
    EXPECT_EQ(hyperlogParametersAllowed(GetParam().p), GetParam().hyperlog);
}

// Limits on W and A are inclusive: W = 2.25 is exactly M / 2, and A = -0.5 is exactly -W. Just
// outside, A = 3.6 exceeds M - 2W = 3.5, and M + A = 10.5 exceeds 10. The NaN row matters because
// every ordered comparison with NaN is false, so a check that only looks for values out of range
// would accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogicleRanges,
    testing::Values(RangeCase{"Ordinary", {262144, 0.5, 4.5, 0}, true, true},
                    RangeCase{"NoWidth", {262144, 0, 4.5, 0}, true, false},
                    RangeCase{"TinyWidth", {262144, 0.0005, 4.5, 0}, true, false},
                    RangeCase{"WidthHalfOfM", {262144, 2.25, 4.5, 0}, true, true},
                    RangeCase{"WidthAboveHalfOfM", {1000, 3, 4.5, 0}, false, false},
                    RangeCase{"NegativeWidth", {262144, -0.1, 4.5, 0}, false, false},
                    RangeCase{"ABelowMinusW", {262144, 0.5, 4.5, -0.6}, false, false},
                    RangeCase{"AIsMinusW", {262144, 0.5, 4.5, -0.5}, true, true},
                    RangeCase{"AAboveMMinus2W", {262144, 0.5, 4.5, 3.6}, false, false},
                    RangeCase{"MPlusAAboveTen", {262144, 0.5, 8, 2.5}, false, false},
                    RangeCase{"TBelowOne", {0.5, 0.1, 4.5, 0}, false, false},
                    RangeCase{"TAbove1e300", {1e301, 0.5, 4.5, 0}, false, false},
                    RangeCase{"MBelowAThousandth", {262144, 0, 0.0009, 0}, false, false},
                    RangeCase{"NotANumber", {kNaN, 0.5, 4.5, 0}, false, false}),
    caseName<RangeCase>);

} // namespace
} // namespace orv
