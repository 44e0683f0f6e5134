// Compensation by a file's spillover matrix: the inverse, the reasons a
// matrix is refused (each through a small file), the compensated channels
// on each channel rule, and parameters beyond those loaded taking part.

#include "sample/compensation.h"
#include "sample/fcs_keyword_text.h"
#include "sample/fcs_reader.h"

#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/memory_limit.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
namespace {

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

template <class Case> std::string caseName(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// ---------------------------------------------------------------------------
// The inverse. Every expected matrix is worked out by hand; the numbers are
// chosen so that each step of the elimination is exact, so the results are
// compared bit for bit.

struct InverseCase {
    std::string name;
    std::size_t n;
    std::vector<double> matrix;
    std::optional<std::vector<double>> inverse; // nothing: cannot be inverted
};

class MatrixInverses : public testing::TestWithParam<InverseCase> {};

TEST_P(MatrixInverses, AreTheEliminationsResult) {
    const InverseCase& c = GetParam();
    const std::optional<std::vector<double>> inverse = fcs::invertMatrix(c.matrix, c.n);
    ASSERT_EQ(inverse.has_value(), c.inverse.has_value());
    if (inverse) {
        EXPECT_EQ(*inverse, *c.inverse);
    }
}

constexpr double kTiny = 1e-160;

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixInverses,
    testing::Values(
        InverseCase{"Identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}},
        InverseCase{"OneByOne", 1, {4}, std::vector<double>{0.25}},
        InverseCase{"OneByOneZero", 1, {0}, std::nullopt},
        // [2 1; 1 1] has determinant 1: its inverse is [1 -1; -1 2].
        InverseCase{"TwoByTwoByHand", 2, {2, 1, 1, 1}, std::vector<double>{1, -1, -1, 2}},
        // One dye spilling a quarter into the next detector.
        InverseCase{"Spillover", 2, {1, 0.25, 0, 1}, std::vector<double>{1, -0.25, 0, 1}},
        // The first pivot is 0: rows 1 and 2 swap. [0 2; 1 0] inverts to
        // [0 1; 0.5 0].
        InverseCase{"NeedsARowSwap", 2, {0, 2, 1, 0}, std::vector<double>{0, 1, 0.5, 0}},
        // A permutation: its inverse is its transpose.
        InverseCase{"Permutation", 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}, std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}},
        InverseCase{"Singular", 2, {1, 2, 2, 4}, std::nullopt},
        InverseCase{"ZeroColumn", 3, {1, 0, 0, 2, 0, 0, 0, 0, 1}, std::nullopt},
        // [t 1; 0 t] inverts to [1/t -1/t^2; 0 1/t]: 1e320 overflows.
        InverseCase{"InverseOverflows", 2, {kTiny, 1, 0, kTiny}, std::nullopt},
        // The same with entries that stay finite.
        InverseCase{"LargeButFinite", 2, {kTiny, 0, 0, kTiny}, std::vector<double>{1 / kTiny, 0, 0, 1 / kTiny}},
        // Both rows offer a pivot of 1: the first is taken. Taking the
        // second gives -0.04477611940298498 for entry (1, 2), a few bits off.
        InverseCase{"TiedPivotsTakeTheFirstRow",
                    2,
                    {1, 0.3, 1, 7},
                    std::vector<double>{1.044776119402985, -0.04477611940298507, -0.14925373134328357,
                                        0.14925373134328357}}),
    caseName<InverseCase>);

TEST(Inverse, OfAnInstrumentsMatrixGivesTheIdentityBack) {
    const std::vector<double> s = {1,     0.12, 0.031, 0.004, 0,    0.08, 1,     0.21,  0.017, 0.002,
                                   0.011, 0.05, 1,     0.34,  0.06, 0,    0.003, 0.045, 1,     0.16,
                                   0.002, 0,    0.012, 0.09,  1};
    const auto m = fcs::invertMatrix(s, 5);
    ASSERT_TRUE(m.has_value());
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < 5; ++k)
                sum += s[i * 5 + k] * (*m)[k * 5 + j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
        }
}

// The sum runs over the names in order, each product rounded then added,
// from +0: 1 + 2^-53 + 2^-53 stays 1 when added left to right (the other
// way round it would be 1 + 2^-52), and a sum of -0 terms is +0.
TEST(CompensateColumns, AddInTheStatedOrderFromPlusZero) {
    const std::vector<double> inverse = {1, 0, 1, 1, 1, 0, 1, 0, -1};
    const std::vector<double> a = {1, 0};
    const std::vector<double> b = {0x1p-53, -0.0};
    const std::vector<double> c = {0x1p-53, 0};
    const double* in[] = {a.data(), b.data(), c.data()};
    std::vector<double> t0(2), t1(2), t2(2);
    double* out[] = {t0.data(), t1.data(), t2.data()};
    fcs::compensateColumns(inverse, 3, in, out, 2);
    EXPECT_EQ(t0[0], 1.0);
    EXPECT_EQ(t2[0], 1.0 - 0x1p-53);
    EXPECT_EQ(t1[1], 0.0);
    EXPECT_FALSE(std::signbit(t1[1]));
    EXPECT_FALSE(std::signbit(t0[1]));
}

// Four terms a pass must still be added one after the other. Column 0 of
// each inverse holds 1 for the first name and 2^-53 for three later ones:
// added in order every 2^-53 rounds away against 1, while any other
// grouping (pairs, a block summed on its own, the block from its end) keeps
// 2^-52 of them.
struct SumCase {
    std::string name;
    std::size_t n;
    std::vector<std::size_t> small; // names whose value is 2^-53
};

class SumOrder : public testing::TestWithParam<SumCase> {};

TEST_P(SumOrder, StaysLeftToRightAcrossBlocksOfFour) {
    const SumCase& c = GetParam();
    std::vector<double> inverse(c.n * c.n, 0.0);
    for (std::size_t i = 0; i < c.n; ++i)
        inverse[i * c.n] = 1;
    // The same event many times over: the sums of several events are
    // taken together by the wider instructions, the last few one by one.
    constexpr std::size_t kEvents = 37;
    std::vector<std::vector<double>> values(c.n, std::vector<double>(kEvents, 0.0));
    std::fill(values[0].begin(), values[0].end(), 1.0);
    for (const std::size_t i : c.small)
        std::fill(values[i].begin(), values[i].end(), 0x1p-53);
    std::vector<const double*> in;
    for (const auto& v : values)
        in.push_back(v.data());
    std::vector<std::vector<double>> results(c.n, std::vector<double>(kEvents));
    std::vector<double*> out;
    for (auto& r : results)
        out.push_back(r.data());
    fcs::compensateColumns(inverse, c.n, in.data(), out.data(), kEvents);
    for (std::size_t e = 0; e < kEvents; ++e)
        EXPECT_EQ(results[0][e], 1.0) << "event " << e;
}

// The suites run once with the processor's widest copy of the sums and once
// with ORVALENT_CPU=baseline; each run must get the copy it asks for.
TEST(CompensateColumns, RunOnTheInstructionsAskedFor) {
    const char* forced = std::getenv("ORVALENT_CPU");
    __builtin_cpu_init();
    const bool baseline =
        (forced != nullptr && std::string_view(forced) == "baseline") || __builtin_cpu_supports("avx2") == 0;
    EXPECT_EQ(fcs::compensationInstructions(), baseline ? "baseline" : "avx2");
}

INSTANTIATE_TEST_SUITE_P(Table, SumOrder,
                         testing::Values(SumCase{"OneBlock", 4, {1, 2, 3}}, SumCase{"BlockAndRest", 5, {2, 3, 4}},
                                         SumCase{"SecondBlock", 8, {5, 6, 7}}, SumCase{"AcrossTwoBlocks", 9, {3, 4, 8}}),
                         caseName<SumCase>);

// Raw values that are no numbers take part in every sum, even under an
// inverse entry of 0: infinity times 0 is not-a-number, and so is the
// compensated value.
TEST(CompensateColumns, NonFiniteValuesAreNeverSkipped) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> inverse = {1, 0, 0, 1};
    const std::vector<double> a = {kInfinity, 5, kNaN};
    const std::vector<double> b = {7, -kInfinity, 3};
    const double* in[] = {a.data(), b.data()};
    std::vector<double> t0(3), t1(3);
    double* out[] = {t0.data(), t1.data()};
    fcs::compensateColumns(inverse, 2, in, out, 3);
    EXPECT_EQ(t0[0], kInfinity);
    EXPECT_TRUE(std::isnan(t1[0]));
    EXPECT_TRUE(std::isnan(t0[1]));
    EXPECT_EQ(t1[1], -kInfinity);
    EXPECT_TRUE(std::isnan(t0[2]));
    EXPECT_TRUE(std::isnan(t1[2]));
}

// ---------------------------------------------------------------------------
// The size of a matrix. A matrix is inverted in n^3 steps: one of more than
// 256 names is refused before it is inverted, and the value is never split
// into all its parts first, however long it is.

// A matrix of n names "P1" to "Pn", 1 on the diagonal and 0.001 everywhere
// else (so that every step of the elimination does work), or with `broken`
// in place of its last coefficient; and the names of a file of n parameters.
std::string squareMatrix(std::size_t n, const std::string& broken = "") {
    std::string value = std::to_string(n);
    for (std::size_t i = 1; i <= n; ++i)
        value += ",P" + std::to_string(i);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            value += i == j ? ",1" : ",0.001";
    if (!broken.empty())
        value.replace(value.rfind(',') + 1, std::string::npos, broken);
    return value;
}

fcs::KeywordTable namedParameters(std::size_t n, const std::string& spillover) {
    fcs::KeywordTable keywords{{"$SPILLOVER", spillover}};
    for (std::size_t p = 1; p <= n; ++p)
        keywords.emplace(fcs::parameterKeyword(static_cast<std::int64_t>(p), 'N'), "P" + std::to_string(p));
    return keywords;
}

struct SizeCase {
    std::string name;
    std::size_t n;
    std::string broken;
    std::string refusal;
};

class MatrixSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(MatrixSizes, AreBoundedBeforeAnyInversion) {
    const SizeCase& c = GetParam();
    const fcs::Compensation plan =
        fcs::planCompensation(namedParameters(c.n, squareMatrix(c.n, c.broken)), static_cast<std::int32_t>(c.n), false);
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.applied(), c.refusal.empty());
    EXPECT_EQ(plan.size(), c.refusal.empty() ? c.n : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixSizes,
    testing::Values(SizeCase{"TheLargestApplied", 256, "", ""},
                    SizeCase{"OneNameMore", 257, "", "$SPILLOVER names 257 parameters; at most 256 are compensated"},
                    // Inverting this one would take seconds.
                    SizeCase{"ThousandsOfSteps", 1500, "", "$SPILLOVER names 1500 parameters; at most 256 are compensated"},
                    // Every coefficient is read as a number first.
                    SizeCase{"MalformedGetsTheFirstReason", 257, "x",
                             "$SPILLOVER is not n, n names and n x n numbers"}),
    caseName<SizeCase>);

// One number and 200 million commas: splitting them into parts would take
// gigabytes. The refusal fits in a child limited to 64 MB beyond what the
// value itself takes.
TEST(MatrixSize, AValueOfManyCommasTakesBoundedMemory) {
#ifdef ORVALENT_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
    fcs::KeywordTable keywords{{"$SPILLOVER", "1" + std::string(200'000'000, ',')}, {"$P1N", "P1"}};
    const std::optional<std::string> refusal =
        test::runWithLittleMemory(64, [&] { return fcs::planCompensation(keywords, 1, false).refusal; });
    ASSERT_TRUE(refusal.has_value()) << "the child ran out of memory";
    EXPECT_EQ(*refusal, "$SPILLOVER is not n, n names and n x n numbers");
#endif
}

// ---------------------------------------------------------------------------
// Through files.

class CompensationTest : public testing::Test {
protected:
    CompensationTest() { store->fileSelected = true; }

    std::string read(const test::StandardFcs& file, ReadingOptions options = {}) {
        const std::string path = dir.file("comp.fcs");
        test::writeStandardFcs(path, file);
        log.lines.clear();
        return test::errorMessageOf([&] { readFcs3(*store, path, log, options); });
    }

    std::vector<std::int32_t> column(int p, int events) const {
        return {store->events[p], store->events[p] + events};
    }

    std::vector<std::string> linesFrom(const std::string& start) const {
        auto first = std::find_if(log.lines.begin(), log.lines.end(),
                                  [&](const std::string& line) { return line.starts_with(start); });
        return {first, log.lines.end()};
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// Three named integer parameters of range 1024 (channel = value), the
// first spilling a quarter of its light into the second's detector.
test::StandardFcs threeColours(const std::string& spillover) {
    test::StandardFcs f;
    f.parameters = std::vector<test::StandardParameter>(3);
    f.integers = {{400, 300, 7}, {400, 50, 8}, {0, 1000, 9}, {1023, 1023, 10}};
    f.keywords = {{"$P1N", "FL1-A"}, {"$P2N", "FL2-A"}, {"$P3N", "FL3-A"}, {"$P2S", "CD8 PE"}};
    if (!spillover.empty())
        f.keywords.emplace_back("$SPILLOVER", spillover);
    return f;
}

const std::string kQuarter = "2,FL1-A,FL2-A,1,0.25,0,1";

TEST_F(CompensationTest, SubtractsTheSpilloverAndSaysSo) {
    ASSERT_EQ(read(threeColours(kQuarter)), "");
    // FL2 - FL1 / 4: 300 - 100, 50 - 100 (below 0: -1), 1000, 1023 - 255.75.
    EXPECT_EQ(column(0, 4), (std::vector<std::int32_t>{400, 400, 0, 1023}));
    EXPECT_EQ(column(1, 4), (std::vector<std::int32_t>{200, -1, 1000, 767}));
    EXPECT_EQ(column(2, 4), (std::vector<std::int32_t>{7, 8, 9, 10}));
    EXPECT_THAT(linesFrom("Number of Parameters"),
                testing::ElementsAre("Number of Parameters is         3", "Compensated by $SPILLOVER of 2 parameters",
                                     "Parameter 1 is FL1-A, compensated: channel = value",
                                     "Parameter 2 is FL2-A (CD8 PE), compensated: channel = value",
                                     "Parameter 3 is FL3-A: channel = value",
                                     "1 values lie outside channels 0 to 1023"));
}

TEST_F(CompensationTest, SwitchedOffLoadsTheRawValuesAndSaysSo) {
    ASSERT_EQ(read(threeColours(kQuarter), ReadingOptions{false}), "");
    EXPECT_EQ(column(1, 4), (std::vector<std::int32_t>{300, 50, 1000, 1023}));
    EXPECT_THAT(linesFrom("Number of Parameters"),
                testing::ElementsAre("Number of Parameters is         3", "Not compensated: switched off",
                                     "Parameter 1 is FL1-A: channel = value",
                                     "Parameter 2 is FL2-A (CD8 PE): channel = value",
                                     "Parameter 3 is FL3-A: channel = value"));
}

TEST_F(CompensationTest, AFileWithoutAMatrixLogsNothingNew) {
    ASSERT_EQ(read(threeColours("")), "");
    const std::vector<std::string> without = log.lines;
    ASSERT_EQ(read(threeColours(""), ReadingOptions{false}), "");
    EXPECT_EQ(log.lines, without);
    EXPECT_THAT(without, testing::Not(testing::Contains(testing::HasSubstr("ompensated"))));
}

// The keys are looked for in a fixed order, whatever their order in TEXT,
// and read as every key is: trimmed and upper-cased.
TEST_F(CompensationTest, TheFirstKeyOfTheFixedOrderIsUsed) {
    test::StandardFcs f = threeColours("");
    f.keywords.emplace_back("SPILLOVER", "1,FL3-A,1");
    f.keywords.emplace_back(" spill ", kQuarter);
    f.keywords.emplace_back("$SPILL", "1,FL3-A,1");
    ASSERT_EQ(read(f), "");
    EXPECT_THAT(log.lines, testing::Contains("Compensated by SPILL of 2 parameters"));
    EXPECT_EQ(column(1, 4), (std::vector<std::int32_t>{200, -1, 1000, 767}));
}

// Each reason a matrix is refused; the file then loads as without one.
struct RefusalCase {
    std::string name;
    std::string spillover;
    test::Keywords keywords;
    std::string line;
};

class MatrixRefusals : public CompensationTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MatrixRefusals, LoadTheRawValuesWithTheReason) {
    const RefusalCase& c = GetParam();
    test::StandardFcs f = threeColours(c.spillover);
    for (const auto& keyword : c.keywords)
        f.keywords.push_back(keyword);
    ASSERT_EQ(read(f), "");
    EXPECT_EQ(column(0, 4), (std::vector<std::int32_t>{400, 400, 0, 1023}));
    EXPECT_EQ(column(1, 4), (std::vector<std::int32_t>{300, 50, 1000, 1023}));
    const std::vector<std::string> lines = linesFrom("Number of Parameters");
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[1], c.line);
    EXPECT_EQ(lines[3], "Parameter 2 is FL2-A (CD8 PE): channel = value");
}

const std::string kParts = "Not compensated: $SPILLOVER is not n, n names and n x n numbers";

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixRefusals,
    testing::Values(
        RefusalCase{"TooFewParts", "2,FL1-A,FL2-A,1,0.25,0", {}, kParts},
        RefusalCase{"TooManyParts", kQuarter + ",1", {}, kParts},
        RefusalCase{"SizeNotAWholeNumber", "2.0,FL1-A,FL2-A,1,0.25,0,1", {}, kParts},
        RefusalCase{"SizeZero", "0", {}, kParts},
        RefusalCase{"SizeNegative", "-1,FL1-A,1", {}, kParts},
        RefusalCase{"CoefficientNoNumber", "2,FL1-A,FL2-A,1,a quarter,0,1", {}, kParts},
        RefusalCase{"BlankInsideACoefficient", "2,FL1-A,FL2-A,1,- 0.25,0,1", {}, kParts},
        RefusalCase{"NamesOnly", "2,FL1-A,FL2-A", {}, kParts},
        RefusalCase{"NamedTwice", "3,FL1-A,FL2-A,FL1-A,1,0,0,0,1,0,0,0,1", {}, "Not compensated: $SPILLOVER names FL1-A twice"},
        RefusalCase{"NoParameterOfThatName",
                    "2,FL1-A,fl2-a,1,0.25,0,1",
                    {},
                    "Not compensated: $SPILLOVER names fl2-a, which no $PnN names"},
        RefusalCase{"NameWithControlByte",
                    "2,FL1-A,FL\t2,1,0.25,0,1",
                    {},
                    "Not compensated: $SPILLOVER names FL?2, which no $PnN names"},
        RefusalCase{"TwoParametersOfThatName",
                    kQuarter,
                    {{"$P3N", " FL2-A "}},
                    "Not compensated: $SPILLOVER names FL2-A, which $P2N and $P3N both name"},
        RefusalCase{"LogAmplified",
                    kQuarter,
                    {{"$P2E", "4,1"}},
                    "Not compensated: $SPILLOVER names FL2-A, which is log-amplified ($P2E is 4,1)"},
        RefusalCase{"CannotBeInverted", "2,FL1-A,FL2-A,1,1,1,1", {}, "Not compensated: $SPILLOVER cannot be inverted"},
        RefusalCase{"InverseNotFinite",
                    "2,FL1-A,FL2-A,1e-160,1,0,1e-160",
                    {},
                    "Not compensated: $SPILLOVER cannot be inverted"},
        // Every name is tried for a second parameter of its name before any
        // is tried for log amplification.
        RefusalCase{"BothNameBeforeLogAmplified",
                    kQuarter,
                    {{"$P1E", "4,1"}, {"$P3N", "FL2-A"}},
                    "Not compensated: $SPILLOVER names FL2-A, which $P2N and $P3N both name"},
        // Refused at once, before its names are looked at.
        RefusalCase{"MoreThan256Names", squareMatrix(257), {},
                    "Not compensated: $SPILLOVER names 257 parameters; at most 256 are compensated"},
        // 65536 names and no coefficient: 1 + n + n x n counted in 32 bits
        // would be the part count.
        RefusalCase{"PartCountBeyond32Bits", [] {
                        std::string value = "65536";
                        for (int k = 0; k < 65536; ++k)
                            value += ",N";
                        return value;
                    }(), {}, kParts},
        // The reasons come in a fixed order: a name given twice before a
        // name no parameter has.
        RefusalCase{"FirstReasonWins",
                    "3,XX,FL1-A,FL1-A,1,0,0,0,1,0,0,0,1",
                    {},
                    "Not compensated: $SPILLOVER names FL1-A twice"}),
    caseName<RefusalCase>);

// A compensated parameter takes its channel from the compensated value by
// its own rule, in double.
struct RuleCase {
    std::string name;
    char type;
    std::string range;
    test::Keywords keywords;
    // FL1 and FL2 of one event, FL2 being FL1 / 2 + the given rest.
    std::vector<double> rest;
    std::vector<std::int32_t> channels; // of FL2
    std::string rule;
};

class CompensatedRules : public CompensationTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(CompensatedRules, PlaceTheCompensatedValue) {
    const RuleCase& c = GetParam();
    test::StandardFcs f;
    f.dataType = c.type;
    f.parameters = std::vector<test::StandardParameter>(2, {"32", c.range, ""});
    const double fl1 = 200;
    for (const double rest : c.rest) {
        if (c.type == 'I')
            f.integers.push_back({200, static_cast<std::uint64_t>(fl1 / 2 + rest)});
        else
            f.reals.push_back({fl1, fl1 / 2 + rest});
    }
    f.keywords = {{"$P1N", "FL1"}, {"$P2N", "FL2"}, {"SPILL", "2,FL1,FL2,1,0.5,0,1"}};
    for (const auto& keyword : c.keywords)
        f.keywords.push_back(keyword);
    ASSERT_EQ(read(f), "");
    EXPECT_EQ(column(1, static_cast<int>(c.rest.size())), c.channels);
    EXPECT_THAT(log.lines, testing::Contains("Parameter 2 is FL2, compensated: " + c.rule));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompensatedRules,
    testing::Values(
        // R at most the channels: floor(t); -1 below 0.
        RuleCase{"IntegerValue", 'I', "1024", {}, {0, 1, 923, -1}, {0, 1, 923, -1}, "channel = value"},
        // floor(t x 1024 / 2048): t of 3 gives 1.5, 1; -2 gives -1.
        RuleCase{"IntegerScaled",
                 'I',
                 "2048",
                 {},
                 {0, 3, 1947, -2},
                 {0, 1, 973, -1},
                 "channel = value x 1024 / 2048"},
        // Ranges are rounded up as for raw values: 1500.5 divides as 1501.
        // 85 x 1024 / 1501 is 57.99, over 1500.5 it would be 58.01.
        RuleCase{"IntegerScaledFractionalRange", 'I', "1500.5", {}, {1501, 3, 85}, {1024, 2, 57},
                 "channel = value x 1024 / 1500.5"},
        RuleCase{"FloatLinear",
                 'F',
                 "4096",
                 {},
                 {0, 4, 4095, 4096, -0.5},
                 {0, 1, 1023, 1024, -1},
                 "channel = value x 1024 / 4096"},
        RuleCase{"DoubleLinearAsked",
                 'D',
                 "262144",
                 {{"$P2D", "Linear,0,262144"}},
                 {256, -1000},
                 {1, -1},
                 "channel = value x 1024 / 262144"},
        // Four decades ending at 262144: 26.2144 is channel 0, 262144 is
        // 1024. (A value below 0 would put the load on the logicle scale.)
        RuleCase{"FloatLogScale",
                 'F',
                 "262144",
                 {},
                 {262144, 26214.4, 0},
                 {1024, 768, 0},
                 "channel = 1024 + 256 x log10(value / 262144)"}),
    caseName<RuleCase>);

// Parameters beyond the loaded twenty take part in the sum: a file of 27
// whose matrix names parameters 21 to 27 and parameter 1, parameter 25
// spilling into parameter 1.
TEST_F(CompensationTest, ParametersBeyondTheLoadedOnesTakePart) {
    test::StandardFcs f;
    f.parameters = std::vector<test::StandardParameter>(27);
    for (int e = 0; e < 3; ++e) {
        std::vector<std::uint64_t> event;
        for (int p = 1; p <= 27; ++p)
            event.push_back(static_cast<std::uint64_t>(p + 10 * e));
        event[0] = 500;
        event[24] = static_cast<std::uint64_t>(100 * e);
        f.integers.push_back(event);
    }
    std::string spillover = "8,P1";
    for (int p = 21; p <= 27; ++p)
        spillover += ",P" + std::to_string(p);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            spillover += i == j ? ",1" : (i == 5 && j == 0 ? ",0.5" : ",0");
    for (int p = 1; p <= 27; ++p)
        f.keywords.emplace_back("$P" + std::to_string(p) + "N", "P" + std::to_string(p));
    f.keywords.emplace_back("$SPILLOVER", spillover);
    ASSERT_EQ(read(f), "");
    EXPECT_EQ(store->parameterCount, 20);
    // 500 - 0.5 x (0, 100, 200).
    EXPECT_EQ(column(0, 3), (std::vector<std::int32_t>{500, 450, 400}));
    EXPECT_EQ(column(19, 3), (std::vector<std::int32_t>{20, 30, 40}));
    const std::vector<std::string> lines = linesFrom("Only parameters");
    ASSERT_EQ(lines.size(), 22U);
    EXPECT_EQ(lines[0], "Only parameters 1 to 20 of 27 are loaded");
    EXPECT_EQ(lines[1], "Compensated by $SPILLOVER of 8 parameters");
    EXPECT_EQ(lines[2], "Parameter 1 is P1, compensated: channel = value");
    EXPECT_EQ(lines[21], "Parameter 20 is P20: channel = value");
}

// An empty name matches a parameter whose name is blank, like any other.
TEST_F(CompensationTest, AnEmptyNameMatchesABlankName) {
    test::StandardFcs f = threeColours("2,FL1-A,,1,0.25,0,1");
    f.keywords.emplace_back("$P2N", "  ");
    // "$P2N" is written once, in its place: the later one replaces it.
    ASSERT_EQ(read(f), "");
    EXPECT_EQ(column(1, 4), (std::vector<std::int32_t>{200, -1, 1000, 767}));
    EXPECT_THAT(log.lines, testing::Contains("Parameter 2 (CD8 PE), compensated: channel = value"));
}

} // namespace
} // namespace orv
