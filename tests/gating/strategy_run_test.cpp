// A gating strategy applied to small files made in code: the transforms
// against reference values, polygon edges, quadrants, Boolean gates,
// parents, scale values, both kinds of compensation, the measures, and the
// row errors in their order.

#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_keyword_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orv::gml {
namespace {

// Not-a-number compares unequal even to itself, so expected values of this kind are checked with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One printer for every case struct in this namespace. The constraint limits it to types with a
// name member, so GoogleTest prints other types in its usual way.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds the test name from this text, so case names must be unique within a suite and
// free of spaces and punctuation.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// Wraps a fragment in the root element that declares the gating, transforms and data-type
// prefixes. The helpers below use those prefixes without declaring them, so their output can only
// be parsed after passing through here.
std::string document(const std::string& body) {
    return R"(<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
        xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
        xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">)" +
           body + "</gating:Gating-ML>";
}

// The attributes are pasted in as written and must be valid XML, for example gating:min="5".
// Without any, the dimension has no bounds, which is what a polygon uses. The compensation is
// "uncompensated", "FCS" for the file's own matrix, or the id of a matrix in the document.
std::string dimension(const std::string& name, const std::string& attributes = "",
                      const std::string& compensation = "uncompensated") {
    return "<gating:dimension gating:compensation-ref=\"" + compensation + "\" " + attributes +
           "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension>";
}

// With an empty parent the attribute is left out altogether, so the gate applies to all events of
// the file.
std::string rectangle(const std::string& id, const std::string& dimensions, const std::string& parent = "") {
    return "<gating:RectangleGate gating:id=\"" + id + "\"" +
           (parent.empty() ? "" : " gating:parent_id=\"" + parent + "\"") + ">" + dimensions +
           "</gating:RectangleGate>";
}

// The dimensions are fixed to X and Y, so the file under test needs parameters with these names.
// std::to_string writes six decimals, and a vertex with finer digits would be moved.
std::string polygon(const std::string& id, const std::vector<std::pair<double, double>>& vertices) {
    std::string body = dimension("X") + dimension("Y");
    for (const auto& [x, y] : vertices)
        body += "<gating:vertex><gating:coordinate data-type:value=\"" + std::to_string(x) +
                "\"/><gating:coordinate data-type:value=\"" + std::to_string(y) + "\"/></gating:vertex>";
    return "<gating:PolygonGate gating:id=\"" + id + "\">" + body + "</gating:PolygonGate>";
}

// A file of F values made in code: its description and keywords, and the
// values of each parameter.
struct File {
    fcs::Description description;
    fcs::KeywordTable keywords;
    std::vector<std::vector<double>> values;
};

// Takes events as rows and stores them as columns. Each row must have a value for every name,
// because the inner loop reads that many without checking. Types and ranges start as Float and
// 262144, and a test can overwrite them afterwards.
File floats(const std::vector<std::string>& names, const std::vector<std::vector<double>>& events) {
    File f;
    const auto n = static_cast<std::int32_t>(names.size());
    f.description.parameterTotal = n;
    f.description.eventTotal = static_cast<std::int32_t>(events.size());
    f.description.parameters.resize(names.size());
    f.keywords["$PAR"] = std::to_string(n);
    for (std::size_t p = 0; p < names.size(); ++p) {
        f.description.parameters[p].type = fcs::DataType::Float;
        f.description.parameters[p].range = 262144;
        // Keywords number parameters from 1, so index 0 becomes $P1N and $P1R.
        f.keywords[fcs::parameterKeyword(static_cast<std::int64_t>(p + 1), 'N')] = names[p];
        f.keywords[fcs::parameterKeyword(static_cast<std::int64_t>(p + 1), 'R')] = "262144";
    }
    f.values.assign(names.size(), {});
    for (const std::vector<double>& event : events)
        for (std::size_t p = 0; p < names.size(); ++p)
            f.values[p].push_back(event[p]);
    return f;
}

// The first index is the population in each list. The second is the event for members and the
// measure for means and medians. An empty error text means that the run reported none, and an
// empty optional means that the population had no events to measure.
struct Outcome {
    std::string error;
    std::vector<std::vector<std::uint8_t>> members;
    std::vector<std::int64_t> counts;
    std::vector<std::int64_t> parentCounts;
    std::vector<std::vector<std::optional<double>>> means;
    std::vector<std::vector<std::optional<double>>> medians;
};

// Parses the strategy, feeds the file through a StrategyRun in blocks, and gathers the results of
// all blocks. The default block of 2 makes even these tiny files span several blocks, so state
// lost or mixed up between blocks would show in the results.
Outcome runStrategy(const std::string& body, const File& file, RunOptions options = {}, std::size_t block = 2) {
    const Strategy strategy = readStrategy(document(body));
    // The run is told the same block size that the loop below uses. options is a copy, so the
    // caller's object keeps its own value.
    options.blockEvents = block;
    StrategyRun run(strategy, file.description, file.keywords, options);
    Outcome out;
    // The number of populations is known from the strategy before any event is read.
    out.members.resize(run.populations());
    const auto events = static_cast<std::size_t>(file.description.eventTotal);
    for (std::size_t first = 0; first < events; first += block) {
        // The last block may be shorter: five events in blocks of 2 go in as 2, 2 and 1.
        const std::size_t count = std::min(block, events - first);
        // The run asks only for the parameters it needs and expects one pointer for each, in the
        // order of inputs(). Each pointer is moved on to the first event of the block.
        std::vector<const double*> raw;
        for (const std::size_t p : run.inputs())
            raw.push_back(file.values[p].data() + first);
        run.addBlock(raw.data(), count);
        // Membership is read after every block and covers the events of that block, starting at
        // index 0. Appending it rebuilds the flags for the whole file.
        for (std::size_t p = 0; p < run.populations(); ++p)
            out.members[p].insert(out.members[p].end(), run.membership(p), run.membership(p) + count);
    }
    // The error is read after the last block, because a transform may fail on a late event. Counts
    // and measures are collected even then, so a test should check the error before it relies on
    // them.
    if (const auto error = run.error())
        out.error = *error;
    // Counts and measures cover the whole run, so they are read once, after all blocks.
    for (std::size_t p = 0; p < run.populations(); ++p) {
        out.counts.push_back(run.count(p));
        out.parentCounts.push_back(run.parentCount(p));
        out.means.emplace_back();
        out.medians.emplace_back();
        for (std::size_t m = 0; m < options.measures.size(); ++m) {
            out.means.back().push_back(run.mean(p, m));
            out.medians.back().push_back(run.median(p, m));
        }
    }
    return out;
}

using Members = std::vector<std::uint8_t>;

// One transform with pairs of input and expected output. LogicleParameters serves as a plain
// carrier of T, W, M and A for all kinds, and a kind that does not use a value gets 0 for it.
struct TransformCase {
    std::string name;
    TransformKind kind;
    LogicleParameters p;
    std::vector<std::pair<double, double>> points;
    bool exact; // the last bit, or within 4 units in the last place
};

class Transforms : public testing::TestWithParam<TransformCase> {};

// Builds the Transform by hand instead of reading it from a document, so a failure here points to
// the arithmetic and not to the parser.
TEST_P(Transforms, ReferenceValues) {
    const TransformCase& k = GetParam();
    Transform t;
    t.id = "T";
    t.kind = k.kind;
    t.T = k.p.T;
    t.W = k.p.W;
    t.M = k.p.M;
    t.A = k.p.A;
    // Logicle and hyperlog need a prepared object made from the parameters. The other kinds leave
    // both members empty and work from T, M and A.
    if (k.kind == TransformKind::Logicle)
        t.logicle.emplace(k.p);
    if (k.kind == TransformKind::Hyperlog)
        t.hyperlog.emplace(k.p);
    std::vector<double> in;
    for (const auto& point : k.points)
        in.push_back(point.first);
    std::vector<double> out(in.size());
    // An assertion and not an expectation, because after a failed call the output would not be
    // worth comparing.
    ASSERT_TRUE(transformValues(t, in.data(), out.data(), in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double want = k.points[i].second;
        // Must come before the equality checks, which would fail for not-a-number even when the
        // result is right.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(out[i])) << "x = " << in[i];
        else if (k.exact)
            EXPECT_EQ(out[i], want) << "x = " << in[i];
        else
            EXPECT_DOUBLE_EQ(out[i], want) << "x = " << in[i];
    }
}

// Some points can be checked by hand. Logicle and hyperlog map 0 to W / M when A is 0: 0.5 / 4.5 =
// 0.111 and 1 / 4.5 = 0.222. Flin is (x + A) / (T + A), so 450 gives 550 / 1100 = 0.5. Flog is
// log10(x / T) / M + 1, so 10 gives -2 / 4 + 1 = 0.5. Fasinh maps 0 to A / (M + A) = 1 / 5.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Transforms,
    testing::Values(
        TransformCase{"Logicle",
                      TransformKind::Logicle,
                      {262144, 0.5, 4.5, 0},
                      {{-1000, -0.23211535395017646},
                       {0, 0.1111111111111111},
                       {100, 0.21318108753019682},
                       {1000, 0.45433757617239867},
                       {262144, 1.0},
                       {kInf, kInf},
                       {kNaN, kNaN}},
                      true},
        TransformCase{"Hyperlog",
                      TransformKind::Hyperlog,
                      {10000, 1, 4.5, 0},
                      {{-10, 0.16796205625418364}, {0, 0.22222222222222221}, {1000, 0.77137079239420481}},
                      true},
        TransformCase{"Flin", TransformKind::Flin, {1000, 0, 0, 100}, {{-100, 0}, {450, 0.5}, {1000, 1}}, false},
        TransformCase{"FlogAtZeroAndBelow",
                      TransformKind::Flog,
                      {1000, 0, 4, 0},
                      {{1000, 1}, {10, 0.5}, {0.1, 0}, {0, kNaN}, {-0.0, kNaN}, {-1, kNaN}, {kNaN, kNaN}},
                      false},
        TransformCase{"Fasinh",
                      TransformKind::Fasinh,
                      {1000, 0, 4, 1},
                      {{0, 0.2}, {1000, (std::asinh(std::sinh(4 * std::log(10.0))) + std::log(10.0)) /
                                            (5 * std::log(10.0))}},
                      false}),
    caseName<TransformCase>);

TEST(StrategyRun, PolygonEdgesBelongToTheLowerAndLeftSides) {
    // A square: its bottom and left edges inside, its top and right edges
    // outside, as a ray to the right crosses them.
    const File f = floats({"X", "Y"}, {{5, 5}, {5, 0}, {0, 5}, {5, 10}, {10, 5}, {0, 0}, {10, 10}, {10, 0}, {0, 10},
                                       {-1, 5}, {5, 11}, {kNaN, 5}, {5, kNaN}});
    const Outcome o = runStrategy(polygon("Square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), f);
    ASSERT_EQ(o.error, "");
    // Of the four corners only (0, 0) is inside, since each of the others lies on a top or right
    // edge. Squares laid side by side would therefore claim each event on a shared edge once. A
    // not-a-number in either coordinate keeps the event out.
    EXPECT_EQ(o.members[0], (Members{1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StrategyRun, SelfIntersectingPolygonHoldsBothLobes) {
    const File f = floats({"X", "Y"}, {{2, 5}, {8, 5}, {5, 2}, {5, 8}, {1, 1.5}, {9, 8.5}});
    // The outline crosses itself at (5, 5), which leaves one triangle on the left and one on the
    // right. A ray to the right from (2, 5) crosses three edges, an odd number, so the point is
    // inside. From (5, 2) it crosses two, so the point is outside.
    const Outcome o = runStrategy(polygon("Bow", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}), f);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.members[0], (Members{1, 1, 0, 0, 1, 1}));
}

TEST(StrategyRun, QuadrantsPartitionTheEvents) {
    // A location only tells on which side of the divider a quadrant lies: 11 is above the divider
    // at 10 and 9 is below. The four quadrants become populations 0 to 3 in document order, and
    // the gate itself adds none.
    const std::string gate = R"(<gating:QuadrantGate gating:id="Q">
        <gating:divider gating:id="DX" gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="X"/>
          <gating:value>10</gating:value></gating:divider>
        <gating:divider gating:id="DY" gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="Y"/>
          <gating:value>20</gating:value></gating:divider>
        <gating:Quadrant gating:id="PP"><gating:position gating:divider_ref="DX" gating:location="11"/>
          <gating:position gating:divider_ref="DY" gating:location="21"/></gating:Quadrant>
        <gating:Quadrant gating:id="NP"><gating:position gating:divider_ref="DX" gating:location="9"/>
          <gating:position gating:divider_ref="DY" gating:location="21"/></gating:Quadrant>
        <gating:Quadrant gating:id="NN"><gating:position gating:divider_ref="DX" gating:location="9"/>
          <gating:position gating:divider_ref="DY" gating:location="19"/></gating:Quadrant>
        <gating:Quadrant gating:id="PN"><gating:position gating:divider_ref="DX" gating:location="11"/>
          <gating:position gating:divider_ref="DY" gating:location="19"/></gating:Quadrant>
      </gating:QuadrantGate>)";
    // Two events sit just below one divider and exactly on the other, to separate the two
    // comparisons. The infinities must still land in a quadrant.
    const File f = floats({"X", "Y"}, {{10, 20}, {9.99, 20}, {10, 19.99}, {0, 0}, {100, 100}, {-kInf, kInf},
                                       {kNaN, 30}, {30, kNaN}});
    const Outcome o = runStrategy(gate, f);
    ASSERT_EQ(o.error, "");
    // A value on a divider lies above it.
    EXPECT_EQ(o.members[0], (Members{1, 0, 0, 0, 1, 0, 0, 0}));
    // (9.99, 20) is below on X but on the divider in Y, so it belongs to NP, together with
    // (-infinity, +infinity).
    EXPECT_EQ(o.members[1], (Members{0, 1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(o.members[2], (Members{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(o.members[3], (Members{0, 0, 1, 0, 0, 0, 0, 0}));
    // Every number is in exactly one quadrant, not-a-number in none.
    for (std::size_t e = 0; e < 8; ++e)
        EXPECT_EQ(o.members[0][e] + o.members[1][e] + o.members[2][e] + o.members[3][e], e < 6 ? 1 : 0) << e;
    EXPECT_EQ(o.counts, (std::vector<std::int64_t>{2, 2, 1, 1}));
    // Without a parent gate the parent is the whole file, so the two events with not-a-number
    // count here although no quadrant holds them. The quadrant counts add up to 6, not 8.
    EXPECT_EQ(o.parentCounts, (std::vector<std::int64_t>{8, 8, 8, 8}));
}

// A comparison with not-a-number is false, so a gate that only rejected values below min or above
// max would let it in. The value has to pass a positive test. Each gate has a single bound, and
// the infinity on its open side is inside.
TEST(StrategyRun, NotANumberIsInsideNoRectangleEvenWithOneBound) {
    const File f = floats({"X"}, {{kNaN}, {1}, {-kInf}, {kInf}});
    const Outcome o = runStrategy(rectangle("Min", dimension("X", R"(gating:min="0")")) +
                                rectangle("Max", dimension("X", R"(gating:max="5")")),
                            f);
    EXPECT_EQ(o.members[0], (Members{0, 1, 0, 1}));
    EXPECT_EQ(o.members[1], (Members{0, 1, 1, 0}));
}

TEST(StrategyRun, BooleanGatesOfPopulations) {
    // Populations follow document order: A, B, And, Or, Not, AButNotB, NotOfInA. The four events
    // are neither, A only, B only and both, so each expected row reads as a truth table.
    const std::string gates = rectangle("A", dimension("X", R"(gating:min="5")")) +
                              rectangle("B", dimension("Y", R"(gating:min="5")")) + R"(
        <gating:BooleanGate gating:id="And"><gating:and><gating:gateReference gating:ref="A"/>
          <gating:gateReference gating:ref="B"/></gating:and></gating:BooleanGate>
        <gating:BooleanGate gating:id="Or"><gating:or><gating:gateReference gating:ref="A"/>
          <gating:gateReference gating:ref="B"/></gating:or></gating:BooleanGate>
        <gating:BooleanGate gating:id="Not"><gating:not><gating:gateReference gating:ref="A"/></gating:not></gating:BooleanGate>
        <gating:BooleanGate gating:id="AButNotB"><gating:and><gating:gateReference gating:ref="A"/>
          <gating:gateReference gating:ref="B" gating:use-as-complement="true"/></gating:and></gating:BooleanGate>
        <gating:BooleanGate gating:id="NotOfInA" gating:parent_id="A"><gating:not>
          <gating:gateReference gating:ref="B"/></gating:not></gating:BooleanGate>)";
    const File f = floats({"X", "Y"}, {{0, 0}, {9, 0}, {0, 9}, {9, 9}});
    const Outcome o = runStrategy(gates, f);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.members[2], (Members{0, 0, 0, 1}));
    EXPECT_EQ(o.members[3], (Members{0, 1, 1, 1}));
    EXPECT_EQ(o.members[4], (Members{1, 0, 1, 0}));
    EXPECT_EQ(o.members[5], (Members{0, 1, 0, 0}));
    // Not B alone would also hold the first event (0, 0). The parent A removes it and leaves only
    // (9, 0).
    EXPECT_EQ(o.members[6], (Members{0, 1, 0, 0}));
    // The parent count is the number of events in A, not in the file.
    EXPECT_EQ(o.parentCounts[6], 2);
}

// A parent must be evaluated before its child whatever the order in the document, yet the results
// keep the document's order: Child is population 0 and Parent is population 1.
TEST(StrategyRun, AParentDefinedAfterItsChild) {
    const File f = floats({"X", "Y"}, {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {9, 9}});
    const Outcome o = runStrategy(rectangle("Child", dimension("Y", R"(gating:min="5")"), "Parent") +
                                rectangle("Parent", dimension("X", R"(gating:min="5")")),
                            f);
    ASSERT_EQ(o.error, "");
    // (1, 9) passes the child's own bound on Y but fails the parent's on X, so it is not counted.
    // The child's parent count is the 3 events of Parent, and Parent's is all 5.
    EXPECT_EQ(o.members[0], (Members{0, 0, 1, 0, 1}));
    EXPECT_EQ(o.counts, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(o.parentCounts, (std::vector<std::int64_t>{3, 5}));
}

// Means and medians worked out by hand. X of the five events: 1, 2, 3, 10,
// 4; the rectangle X >= 2 holds 2, 3, 10, 4: mean 19 / 4 = 4.75, median the
// 2nd smallest, 3. All five: mean 4, median the 3rd smallest, 3. Y of the
// same events 0.5, -0, +0, not-a-number, 7: below X >= 2 the median of
// -0, +0, NaN, 7 is the 2nd smallest, a zero.
TEST(StrategyRun, MeasuresMeansAndMedians) {
    const File f = floats({"X", "Y"}, {{1, 0.5}, {2, -0.0}, {3, 0.0}, {10, kNaN}, {4, 7}});
    RunOptions options;
    // Each measure is a parameter index counted from 0, followed by an error text that is empty
    // when the parameter was found.
    options.measures = {{0, ""}, {1, ""}};
    const Outcome o = runStrategy(rectangle("Some", dimension("X", R"(gating:min="2")")) +
                                rectangle("All", dimension("X", R"(gating:min="-1")")) +
                                rectangle("None", dimension("X", R"(gating:min="100")")),
                            f, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.means[0][0], 4.75);
    EXPECT_EQ(o.medians[0][0], 3.0);
    // One not-a-number among the members makes the whole mean not-a-number.
    EXPECT_TRUE(std::isnan(*o.means[0][1]));
    // The median survives because not-a-number sorts after the real numbers: zero, zero, 7, NaN,
    // with the 2nd taken. The comparison accepts a zero of either sign.
    EXPECT_EQ(*o.medians[0][1], 0.0);
    EXPECT_EQ(o.means[1][0], 4.0);
    EXPECT_EQ(o.medians[1][0], 3.0);
    // A population without events gives no value at all, which is different from a result of 0 or
    // not-a-number.
    EXPECT_FALSE(o.means[2][0]);
    EXPECT_FALSE(o.medians[2][0]);
}

// Three ways to reach a scale value: integer data with a logarithmic $PnE is decoded, integer data
// without one is divided by its gain, and float data is divided by its gain even when $PnE is set.
TEST(StrategyRun, ScaleValuesOfIntegersLogDecodedOrDividedByTheGain) {
    File f = floats({"Log", "Gain", "FloatGain"}, {{512, 10, 10}, {1024, 3, 3}});
    f.description.parameters[0].type = fcs::DataType::Integer;
    f.description.parameters[0].range = 1024;
    f.description.parameters[1].type = fcs::DataType::Integer;
    f.keywords["$P1E"] = "4,0";
    f.keywords["$P1G"] = "2";
    // The spaces around the gain must not stop it from being read as 2.
    f.keywords["$P2G"] = " 2 ";
    f.keywords["$P3E"] = "4,0";
    f.keywords["$P3G"] = "4";
    RunOptions options;
    options.measures = {{0, ""}, {1, ""}, {2, ""}};
    // The gate has to hold both events, so that each mean covers both values of its column.
    const Outcome o = runStrategy(rectangle("All", dimension("Log", R"(gating:min="0")")), f, options);
    ASSERT_EQ(o.error, "");
    // 10^(4 x 512 / 1024) = 100 and 10^4, the gain not applied; the F value
    // divided by its gain and never log-decoded.
    EXPECT_EQ(o.means[0][0], (100.0 + 10000.0) / 2);
    // 10 / 2 = 5 and 3 / 2 = 1.5. The last column has the same raw values with a gain of 4, which
    // gives 2.5 and 0.75.
    EXPECT_EQ(o.means[0][1], (5.0 + 1.5) / 2);
    EXPECT_EQ(o.means[0][2], (2.5 + 0.75) / 2);
}

TEST(StrategyRun, RatioOfTwoParameters) {
    const std::string body = R"(<transforms:transformation transforms:id="R">
        <transforms:fratio transforms:A="2" transforms:B="1" transforms:C="-1">
          <data-type:fcs-dimension data-type:name="X"/><data-type:fcs-dimension data-type:name="Y"/>
        </transforms:fratio></transforms:transformation>
      <gating:RectangleGate gating:id="G"><gating:dimension gating:compensation-ref="uncompensated" gating:min="1"
        gating:max="3"><data-type:new-dimension data-type:transformation-ref="R"/></gating:dimension></gating:RectangleGate>)";
    // 2 x (x - 1) / (y + 1): 0, 1, 2.4, 3, and a zero divisor's infinity.
    const File f = floats({"X", "Y"}, {{1, 1}, {2, 1}, {4, 1.5}, {4, 1}, {2, -1}});
    const Outcome o = runStrategy(body, f);
    ASSERT_EQ(o.error, "");
    // The value 1 on the lower bound is inside and the value 3 on the upper bound is outside, so a
    // rectangle includes its minimum and excludes its maximum. The division by zero gives
    // infinity, which is above the maximum and raises no error.
    EXPECT_EQ(o.members[0], (Members{0, 1, 1, 0, 0}));
}

// $SPILLOVER: B sees a tenth of A. Its inverse takes it out again.
File spilled() {
    File f = floats({"A", "B"}, {{100, 10}, {100, 20}, {0, 5}});
    // The text gives the size, the names, and then the matrix by rows: A shows 1 in itself and 0.1
    // in B, while B shows only in itself. Compensated B is therefore B - 0.1 x A.
    f.keywords["$SPILLOVER"] = "2,A,B,1,0.1,0,1";
    return f;
}

TEST(StrategyRun, CompensatedByTheFilesOwnMatrixUnlessSwitchedOff) {
    // Two gates with the same bound on B, one asking for the file's matrix and one for raw values,
    // so any difference between them comes from compensation alone.
    const std::string gates = rectangle("Fcs", dimension("B", R"(gating:min="5")", "FCS")) +
                              rectangle("Raw", dimension("B", R"(gating:min="5")", "uncompensated"));
    const Outcome on = runStrategy(gates, spilled());
    ASSERT_EQ(on.error, "");
    // B compensated: 0, 10, 5.
    EXPECT_EQ(on.members[0], (Members{0, 1, 1}));
    EXPECT_EQ(on.members[1], (Members{1, 1, 1}));
    RunOptions off;
    off.compensate = false;
    // With compensation switched off, the "FCS" dimension sees raw B, which is 10, 20 and 5, and
    // admits all three events.
    EXPECT_EQ(runStrategy(gates, spilled(), off).members[0], (Members{1, 1, 1}));
}

TEST(StrategyRun, ARefusedMatrixUnderACompensatedDimensionIsTheFilesError) {
    File f = spilled();
    // The matrix now names C while the file has only A and B, so it cannot be applied.
    f.keywords["$SPILLOVER"] = "2,A,C,1,0.1,0,1";
    RunOptions options;
    options.measures = {{1, ""}};
    // The broken matrix is reported only because a gate dimension asks for it. The same file gives
    // no error below, where the gate uses raw values.
    EXPECT_EQ(runStrategy(rectangle("Fcs", dimension("B", R"(gating:min="5")", "FCS")), f, options).error,
              "Not compensated: $SPILLOVER names C, which no $PnN names.");
    // Measured uncompensated, with no error of its own.
    const Outcome raw = runStrategy(rectangle("Raw", dimension("B", R"(gating:min="0")")), f, options);
    EXPECT_EQ(raw.error, "");
    // The measure falls back to raw B: (10 + 20 + 5) / 3.
    EXPECT_EQ(raw.means[0][0], 35.0 / 3);
}

TEST(StrategyRun, TheDocumentsSpectrumMatrixByFluorochromeName) {
    // Each spectrum is one fluorochrome and each coefficient one detector, in the order listed.
    // The numbers equal those of the file's own $SPILLOVER, so DyeB comes out as 0, 10 and 5.
    const std::string matrix = R"(<transforms:spectrumMatrix transforms:id="S">
        <transforms:fluorochromes><data-type:fcs-dimension data-type:name="DyeA"/>
          <data-type:fcs-dimension data-type:name="DyeB"/></transforms:fluorochromes>
        <transforms:detectors><data-type:fcs-dimension data-type:name="A"/>
          <data-type:fcs-dimension data-type:name="B"/></transforms:detectors>
        <transforms:spectrum><transforms:coefficient transforms:value="1"/><transforms:coefficient transforms:value="0.1"/></transforms:spectrum>
        <transforms:spectrum><transforms:coefficient transforms:value="0"/><transforms:coefficient transforms:value="1"/></transforms:spectrum>
      </transforms:spectrumMatrix>)";
    const Outcome o = runStrategy(matrix + rectangle("G", dimension("DyeB", R"(gating:min="5")", "S")) +
                                rectangle("H", dimension("B", R"(gating:min="5")", "S")),
                            spilled());
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.members[0], (Members{0, 1, 1}));
    EXPECT_EQ(o.members[1], (Members{0, 1, 1}));
    File missing = spilled();
    // Renaming the second parameter takes detector B away from the file. The gate asks for DyeB,
    // but the message names the detector that could not be found.
    missing.keywords["$P2N"] = "Other";
    EXPECT_EQ(runStrategy(matrix + rectangle("G", dimension("DyeB", R"(gating:min="5")", "S")), missing).error,
              "No parameter named B.");
}

TEST(StrategyRun, TheFirstErrorInTheStrategysOrderIsTheFiles) {
    // The second value is far too large for the logicle to converge, while the first one
    // transforms normally.
    const File f = floats({"X"}, {{1}, {1e200}});
    const std::string logicle = R"(<transforms:transformation transforms:id="L">
        <transforms:logicle transforms:T="262144" transforms:W="0.5" transforms:M="4.5" transforms:A="0"/>
      </transforms:transformation>)";
    // Both gates name a parameter the file lacks, and the one that comes first in the document is
    // reported.
    EXPECT_EQ(runStrategy(rectangle("A", dimension("Nope", R"(gating:min="0")")) +
                        rectangle("B", dimension("Neither", R"(gating:min="0")")),
                    f)
                  .error,
              "No parameter named Nope.");
    // The event that does not converge comes after the first block; its
    // gate comes before the one naming no parameter.
    EXPECT_EQ(runStrategy(logicle + rectangle("A", dimension("X", R"(gating:min="0" gating:transformation-ref="L")")) +
                        rectangle("B", dimension("Nope", R"(gating:min="0")")),
                    f, {}, 1)
                  .error,
              "Transformation L (logicle) does not converge.");
    RunOptions measure;
    // A measure that could not be matched to a parameter has no index and brings its own message.
    // The gate here is valid, so that message becomes the error of the file.
    measure.measures = {{std::nullopt, "Parameter 9 is out of range (1 to 1)."}};
    EXPECT_EQ(runStrategy(rectangle("A", dimension("X", R"(gating:min="0")")), f, measure).error,
              "Parameter 9 is out of range (1 to 1).");
}

} // namespace
} // namespace orv::gml
