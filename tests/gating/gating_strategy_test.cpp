// Reading Gating-ML 2.0 documents: namespaces by URI whatever the prefixes,
// what is ignored, the number syntax, and every refusal with its message,
// the first problem in the fixed order winning.

#include "gating/gating_strategy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orv::gml {
namespace {

using testing::ThrowsMessage;

// Builds small Gating-ML documents as strings, hands them to readStrategy and checks either the
// Strategy that comes back or the exact text of the StrategyRefused it throws. The string helpers
// return fragments without a root element or prefix declarations, which document() puts around
// them. Transforms, gates and populations are compared by index, so the order of the fragments in
// a document decides the expected numbers. The parameterised tables take each row's name member
// both for the test's name and, through PrintTo, for the output of a failure.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest calls this once per row to complete the test's name, so a row's name must be unique
// within its table and hold just letters, digits and underscores.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// The adjacent literals join into one string. Each begins with a space because the string is put
// straight after an element's name, here in document() and in the OtherRoot row, which writes its
// own root.
constexpr const char* kNamespaces = R"( xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating")"
                                    R"( xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations")"
                                    R"( xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes")";

// The body goes in as it is, without escaping, so it must already be well-formed and use the
// prefixes gating, transforms and data-type, or declare its own.
std::string document(const std::string& body) {
    // The first literal is made a std::string because kNamespaces is a plain pointer, and two
    // pointers cannot be joined with +.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gating:Gating-ML") + kNamespaces + ">" + body +
           "</gating:Gating-ML>";
}

// A gate of one dimension. The dimension's attributes follow a space already written here, but
// gateAttributes lands directly after the closing quote of the id and must bring its own leading
// space, as in R"( gating:parent_id="B")". Empty attributes give a dimension without bounds, which
// the NeitherBound row needs.
std::string rectangle(const std::string& id, const std::string& attributes = R"(gating:min="1")",
                      const std::string& name = "FSC", const std::string& gateAttributes = "") {
    return "<gating:RectangleGate gating:id=\"" + id + "\"" + gateAttributes +
           "><gating:dimension gating:compensation-ref=\"uncompensated\" " + attributes +
           "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension></gating:RectangleGate>";
}

// Keeps the order of the strategy's populations, so one comparison with a list of ids checks their
// number and their order as well.
std::vector<std::string> populationIds(const Strategy& s) {
    std::vector<std::string> ids;
    for (const Population& p : s.populations)
        ids.push_back(p.id);
    return ids;
}

// The gating namespace is bound twice, as the default and as g. In XML a default namespace covers
// elements but not attributes, so RectangleGate can stand bare while its id has to be written
// g:id. The UnqualifiedId row shows the other side: a bare id does not count as gating:id.
TEST(GatingStrategy, PrefixesAreTheDocumentsOwn) {
    const std::string own = R"(<Gating-ML xmlns="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
            xmlns:t="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
            xmlns:dt="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes"
            xmlns:g="http://www.isac-net.org/std/Gating-ML/v2.0/gating">
          <t:transformation t:id="L"><t:flin t:T="100" t:A="0"/></t:transformation>
          <RectangleGate g:id="R"><g:dimension g:compensation-ref="FCS" g:transformation-ref="L" g:max="0.5">
            <dt:fcs-dimension dt:name="FSC"/></g:dimension></RectangleGate>
        </Gating-ML>)";
    const Strategy s = readStrategy(own);
    ASSERT_EQ(s.gates.size(), 1U);
    EXPECT_EQ(s.gates[0].id, "R");
    ASSERT_EQ(s.gates[0].dimensions.size(), 1U);
    const Dimension& d = s.gates[0].dimensions[0];
    EXPECT_EQ(d.compensation, CompensationKind::File);
    // A reference is resolved to an index, not kept as a name: 0 is L, the one transform defined
    // in the document.
    EXPECT_EQ(d.transform, std::optional<std::size_t>(0));
    EXPECT_EQ(d.name, "FSC");
    // A bound left out stays empty instead of becoming 0, which would be a real limit. This
    // dimension is therefore open below and ends at 0.5.
    EXPECT_FALSE(d.min);
    EXPECT_EQ(d.max, std::optional<double>(0.5));
}

// What is skipped is skipped with its contents: the gating:SpiralGate inside custom_info passes,
// although the same element directly under the root is refused in the UnknownGate row. The
// unqualified attribute other and the comment after the gate must not disturb the reading of A
// either.
TEST(GatingStrategy, DescriptionsAndOtherNamespacesAreIgnored) {
    const Strategy s = readStrategy(document(
        R"(<data-type:custom_info><anything gating:id="x"><gating:SpiralGate/></anything></data-type:custom_info>
           <notes xmlns="urn:example"><note>drawn on the 3rd</note></notes>)" +
        rectangle("A", R"(gating:min="1" other="2")") + "<!-- a comment -->"));
    EXPECT_EQ(populationIds(s), std::vector<std::string>{"A"});
}

TEST(GatingStrategy, QuadrantsArePopulationsInTheirOwnOrderAtTheGatesPlace) {
    const Strategy s = readStrategy(document(
        rectangle("First") +
        R"(<gating:QuadrantGate gating:id="Q" gating:parent_id="First">
             <gating:divider gating:id="D" gating:compensation-ref="FCS">
               <data-type:fcs-dimension data-type:name="FSC"/><gating:value> 10 </gating:value>
               <gating:value>20</gating:value></gating:divider>
             <gating:Quadrant gating:id="Hi"><gating:position gating:divider_ref="D" gating:location="25"/></gating:Quadrant>
             <gating:Quadrant gating:id="Mid"><gating:position gating:divider_ref="D" gating:location="15"/></gating:Quadrant>
             <gating:Quadrant gating:id="Lo"><gating:position gating:divider_ref="D" gating:location="-5"/></gating:Quadrant>
           </gating:QuadrantGate>)" +
        rectangle("Last")));
    // Q itself is not listed; its three quadrants stand in its place, in the order written and not
    // sorted by location. The indices are First 0, Hi 1, Mid 2, Lo 3 and Last 4, so the parent
    // check at the end looks at Mid and expects First.
    EXPECT_EQ(populationIds(s), (std::vector<std::string>{"First", "Hi", "Mid", "Lo", "Last"}));
    // Gates and populations are numbered separately: Q is one gate, at index 1, but gives
    // populations 1 to 3.
    const Gate& q = s.gates[1];
    ASSERT_EQ(q.quadrants.size(), 3U);
    // A location serves to choose an interval between the divider's values 10 and 20, and the
    // interval's ends are what is kept. 25 lies above both, giving from 20 with no upper end; 15
    // lies between them, giving 10 to 20; -5 lies below both, giving no lower end and up to 10.
    // The blanks around the first value, " 10 ", must not matter.
    EXPECT_EQ(q.quadrants[0].positions[0].lo, std::optional<double>(20));
    EXPECT_FALSE(q.quadrants[0].positions[0].hi);
    EXPECT_EQ(q.quadrants[1].positions[0].lo, std::optional<double>(10));
    EXPECT_EQ(q.quadrants[1].positions[0].hi, std::optional<double>(20));
    EXPECT_FALSE(q.quadrants[2].positions[0].lo);
    EXPECT_EQ(q.quadrants[2].positions[0].hi, std::optional<double>(10));
    // Each quadrant's parent is the quadrant gate's.
    EXPECT_EQ(s.populations[2].parent, std::optional<std::size_t>(0));
}

// Parents may be named before they are defined, so a parent can only be resolved once the ids of
// the whole document are known.
TEST(GatingStrategy, AParentDefinedAfterItsChildIsEvaluatedFirst) {
    const Strategy s = readStrategy(document(rectangle("Child", R"(gating:min="1")", "FSC", R"( gating:parent_id="Parent")") +
                                             rectangle("Parent")));
    EXPECT_EQ(populationIds(s), (std::vector<std::string>{"Child", "Parent"}));
    EXPECT_EQ(s.populations[0].parent, std::optional<std::size_t>(1));
    // The populations stay in document order and the evaluation order is kept beside them: index
    // 1, Parent, comes before index 0, Child, because a child's membership depends on its
    // parent's.
    EXPECT_EQ(s.evaluationOrder, (std::vector<std::size_t>{1, 0}));
}

struct NumberCase {
    std::string name;
    std::string text;
    // Empty where documentNumber must refuse the text, which keeps a refusal distinct from a text
    // whose value is 0.
    std::optional<double> value;
};

class DocumentNumbers : public testing::TestWithParam<NumberCase> {};

// Compared without a tolerance, so the result has to be the very double the compiler makes of the
// literal in the row; a neighbouring double for "0.1" would fail.
TEST_P(DocumentNumbers, SyntaxAndValue) { EXPECT_EQ(documentNumber(GetParam().text), GetParam().value); }

// The rows fix a syntax that no ready-made conversion gives by itself: strtod would also take
// "0x1p3", INF and NaN, while std::from_chars would refuse the plus sign of "+.5". Blanks are
// accepted around a number but not within it. The two ends of the range differ on purpose in the
// expected values: "1e-400" is too small for a double and becomes 0, whereas "1e999" is too large
// and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, DocumentNumbers,
                         testing::Values(NumberCase{"Integer", "42", 42.0}, NumberCase{"Signed", "-1.5", -1.5},
                                         NumberCase{"Plus", "+.5", 0.5}, NumberCase{"TrailingDot", "3.", 3.0},
                                         NumberCase{"Exponent", "2.5E-3", 0.0025},
                                         NumberCase{"XmlSpace", " \t\r\n7e+2\n ", 700.0},
                                         NumberCase{"Underflow", "1e-400", 0.0},
                                         NumberCase{"NearestDouble", "0.1", 0.1},
                                         NumberCase{"Infinity", "INF", std::nullopt},
                                         NumberCase{"NotANumber", "NaN", std::nullopt},
                                         NumberCase{"Hexadecimal", "0x1p3", std::nullopt},
                                         NumberCase{"Comma", "1,5", std::nullopt},
                                         NumberCase{"Overflow", "1e999", std::nullopt},
                                         NumberCase{"DotAlone", ".", std::nullopt},
                                         NumberCase{"BareExponent", "1e", std::nullopt},
                                         NumberCase{"InnerBlank", "1 5", std::nullopt},
                                         NumberCase{"Empty", "", std::nullopt}),
                         caseName<NumberCase>);

struct RefusalCase {
    std::string name;
    std::string document;
    // The whole message, not a part of it, since the test compares with StrEq. A change of wording
    // in the reader has to be made here too.
    std::string message;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// The call is wrapped in a lambda because the matcher has to make it itself to catch the
// exception. A document that is accepted, an exception of another type and a message that differs
// in one character all fail.
TEST_P(Refusals, NameTheElementAndItsId) {
    EXPECT_THAT([&] { readStrategy(GetParam().document); },
                ThrowsMessage<StrategyRefused>(testing::StrEq(GetParam().message)));
}

// The second spectrum is twice the first, (1, 2) and (2, 4), so the determinant is 1*4 - 2*2 = 0.
// The matrix is otherwise complete, with two names on each side and two coefficients in each row,
// so that nothing else is refused before the inversion.
const char* kSingular = R"(<transforms:spectrumMatrix transforms:id="S">
      <transforms:fluorochromes><data-type:fcs-dimension data-type:name="A"/><data-type:fcs-dimension data-type:name="B"/></transforms:fluorochromes>
      <transforms:detectors><data-type:fcs-dimension data-type:name="FL1"/><data-type:fcs-dimension data-type:name="FL2"/></transforms:detectors>
      <transforms:spectrum><transforms:coefficient transforms:value="1"/><transforms:coefficient transforms:value="2"/></transforms:spectrum>
      <transforms:spectrum><transforms:coefficient transforms:value="2"/><transforms:coefficient transforms:value="4"/></transforms:spectrum>
    </transforms:spectrumMatrix>)";

// Supplies two dimensions, a mean of two coordinates and a distance, leaving the rows of the
// matrix to the caller. The SingularCovariance row passes (1, 2) and (2, 4), which is symmetric
// but has determinant 0, so the inversion is what fails.
std::string ellipsoid(const std::string& covariance) {
    return R"(<gating:EllipsoidGate gating:id="E">
      <gating:dimension gating:compensation-ref="uncompensated"><data-type:fcs-dimension data-type:name="X"/></gating:dimension>
      <gating:dimension gating:compensation-ref="uncompensated"><data-type:fcs-dimension data-type:name="Y"/></gating:dimension>
      <gating:mean><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="2"/></gating:mean>
      <gating:covarianceMatrix>)" +
           covariance + R"(</gating:covarianceMatrix>
      <gating:distanceSquare data-type:value="1"/></gating:EllipsoidGate>)";
}

// Names P0 to P(n-1) serve as both fluorochromes and detectors. No transforms:spectrum follows, so
// the WideSpectrum row also requires the limit on the width to be checked before the missing
// coefficients; 257 is one more than the limit.
std::string wideMatrix(int n) {
    std::string names;
    for (int i = 0; i < n; ++i)
        names += "<data-type:fcs-dimension data-type:name=\"P" + std::to_string(i) + "\"/>";
    return "<transforms:spectrumMatrix transforms:id=\"W\"><transforms:fluorochromes>" + names +
           "</transforms:fluorochromes><transforms:detectors>" + names +
           "</transforms:detectors></transforms:spectrumMatrix>";
}

// Leaves out the mean, the covariance matrix and the distance, so the WideEllipsoid row gets its
// message only if the dimensions are counted before those are looked for.
std::string wideEllipsoid(int n) {
    std::string dimensions;
    for (int i = 0; i < n; ++i)
        dimensions += "<gating:dimension gating:compensation-ref=\"FCS\"><data-type:fcs-dimension "
                      "data-type:name=\"P" +
                      std::to_string(i) + "\"/></gating:dimension>";
    return "<gating:EllipsoidGate gating:id=\"E\">" + dimensions + "</gating:EllipsoidGate>";
}

// A valid gate that some rows alter by searching its text. The first "Q1" must remain the
// quadrant's id, which IdTwice replaces with A. DividerNotDefined finds divider_ref="D" and steps
// over the 13 characters up to and including the opening quote to replace the D, so a change in
// the spelling here must be carried over to those rows.
const char* kQuadrant = R"(<gating:QuadrantGate gating:id="Q">
      <gating:divider gating:id="D" gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="X"/>
        <gating:value>1</gating:value></gating:divider>
      <gating:Quadrant gating:id="Q1"><gating:position gating:divider_ref="D" gating:location="2"/></gating:Quadrant>
    </gating:QuadrantGate>)";

// The operator becomes the name of the element around the references, and the number of references
// is not checked, so that the table can write a "not" with two operands or an operand that is
// defined nowhere.
std::string boolean(const std::string& id, const std::string& op, const std::vector<std::string>& refs) {
    std::string operands;
    for (const std::string& ref : refs)
        operands += "<gating:gateReference gating:ref=\"" + ref + "\"/>";
    return "<gating:BooleanGate gating:id=\"" + id + "\"><gating:" + op + ">" + operands + "</gating:" + op +
           "></gating:BooleanGate>";
}

// Where a document has more than one problem, its row also fixes which is reported. Circle has X
// and Y referring to each other and expects X, the first in the document. The parameter rows break
// one condition each: in LogicleOutOfRange W=3 is more than half of M=4.5, and in
// FlinDividingByZero T + A = 10 - 10 = 0 would be the divisor. A new row should be valid apart
// from the problem it is about, or an earlier check may answer instead.
INSTANTIATE_TEST_SUITE_P(
    Documents, Refusals,
    testing::Values(
        RefusalCase{"NotWellFormed", "<gating:Gating-ML", "it is not well-formed XML"},
        RefusalCase{"UndeclaredPrefix", "<g:Gating-ML/>",
                    "it is not well-formed XML (the prefix g is not declared)"},
        RefusalCase{"OtherRoot", std::string("<gating:Strategy") + kNamespaces + "/>",
                    "its root element is gating:Strategy, not gating:Gating-ML"},
        RefusalCase{"UnknownGate", document(R"(<gating:SpiralGate gating:id="S"/>)"),
                    "gating:SpiralGate S is not understood"},
        RefusalCase{"MisspeltNamespace",
                    document(R"(<g:RectangleGate xmlns:g="http://www.isac-net.org/std/Gating-ML/v2/gating" g:id="R"/>)"),
                    "RectangleGate (in namespace http://www.isac-net.org/std/Gating-ML/v2/gating) is not understood"},
        RefusalCase{"UnknownElementInAGate",
                    document(R"(<gating:RectangleGate gating:id="A"><gating:side/></gating:RectangleGate>)"),
                    "gating:RectangleGate A: gating:side is not understood"},
        RefusalCase{"UnqualifiedId", document(R"(<gating:RectangleGate id="A"/>)"),
                    "gating:RectangleGate has no gating:id"},
        RefusalCase{"ParentNotDefined", document(rectangle("A", R"(gating:min="1")", "FSC", R"( gating:parent_id="B")")),
                    "gating:RectangleGate A: gating:parent_id B is not defined"},
        RefusalCase{"NotANumber", document(rectangle("A", R"(gating:min="1,5")")),
                    "gating:RectangleGate A: gating:dimension gating:min \"1,5\" is not a number"},
        RefusalCase{"NeitherBound", document(rectangle("A", "")),
                    "gating:RectangleGate A: gating:dimension has neither gating:min nor gating:max"},
        RefusalCase{"NoCompensationRef",
                    document(R"(<gating:RectangleGate gating:id="A"><gating:dimension gating:min="1">
                      <data-type:fcs-dimension data-type:name="X"/></gating:dimension></gating:RectangleGate>)"),
                    "gating:RectangleGate A: gating:dimension has no gating:compensation-ref"},
        RefusalCase{"LogicleOutOfRange",
                    document(R"(<transforms:transformation transforms:id="L">
                      <transforms:logicle transforms:T="1000" transforms:W="3" transforms:M="4.5" transforms:A="0"/>
                      </transforms:transformation>)"),
                    "transforms:transformation L: transforms:logicle parameters T=1000, W=3, M=4.5, A=0 are outside "
                    "the allowed ranges"},
        RefusalCase{"HyperlogWithoutWidth",
                    document(R"(<transforms:transformation transforms:id="H">
                      <transforms:hyperlog transforms:T="1000" transforms:W="0" transforms:M="4.5" transforms:A="0"/>
                      </transforms:transformation>)"),
                    "transforms:transformation H: transforms:hyperlog parameters T=1000, W=0, M=4.5, A=0 are outside "
                    "the allowed ranges"},
        RefusalCase{"FlinDividingByZero",
                    document(R"(<transforms:transformation transforms:id="F">
                      <transforms:flin transforms:T="10" transforms:A="-10"/></transforms:transformation>)"),
                    "transforms:transformation F: transforms:flin parameters T=10, A=-10 are outside the allowed "
                    "ranges"},
        RefusalCase{"MissingParameter",
                    document(R"(<transforms:transformation transforms:id="F">
                      <transforms:flog transforms:T="10"/></transforms:transformation>)"),
                    "transforms:transformation F: transforms:flog has no transforms:M"},
        RefusalCase{"Bounds",
                    document(R"(<transforms:transformation transforms:id="F" transforms:boundMin="0">
                      <transforms:flin transforms:T="10" transforms:A="0"/></transforms:transformation>)"),
                    "transforms:transformation F: transforms:boundMin is not understood (its clipping is not defined)"},
        RefusalCase{"TwoTransforms",
                    document(R"(<transforms:transformation transforms:id="F">
                      <transforms:flin transforms:T="10" transforms:A="0"/><transforms:flin transforms:T="10" transforms:A="0"/>
                      </transforms:transformation>)"),
                    "transforms:transformation F: transforms:flin is a second transform; a transforms:transformation "
                    "holds one"},
        RefusalCase{"Circle", document(boolean("X", "and", {"Y"}) + boolean("Y", "or", {"X"})),
                    "gating:BooleanGate X depends on itself (a circle of parents or gate references)"},
        RefusalCase{"OwnParent", document(rectangle("A", R"(gating:min="1")", "FSC", R"( gating:parent_id="A")")),
                    "gating:RectangleGate A depends on itself (a circle of parents or gate references)"},
        RefusalCase{"SingularSpectrum", document(kSingular), "transforms:spectrumMatrix S: it cannot be inverted"},
        RefusalCase{"SingularCovariance",
                    document(ellipsoid(R"(<gating:row><gating:entry data-type:value="1"/><gating:entry data-type:value="2"/></gating:row>
                      <gating:row><gating:entry data-type:value="2"/><gating:entry data-type:value="4"/></gating:row>)")),
                    "gating:EllipsoidGate E: its gating:covarianceMatrix cannot be inverted"},
        RefusalCase{"WideSpectrum", document(wideMatrix(257)),
                    "transforms:spectrumMatrix W: it has 257 detectors; at most 256 are compensated"},
        RefusalCase{"WideEllipsoid", document(wideEllipsoid(257)),
                    "gating:EllipsoidGate E: it has 257 dimensions; at most 256 are understood"},
        RefusalCase{"CompensationNotDefined",
                    document(R"(<gating:RectangleGate gating:id="A"><gating:dimension gating:compensation-ref="M"
                      gating:min="1"><data-type:fcs-dimension data-type:name="X"/></gating:dimension></gating:RectangleGate>)"),
                    "gating:RectangleGate A: gating:dimension gating:compensation-ref M is not defined"},
        RefusalCase{"QuadrantGateAsParent",
                    document(std::string(kQuadrant) +
                             rectangle("A", R"(gating:min="1")", "FSC", R"( gating:parent_id="Q")")),
                    "gating:RectangleGate A: gating:parent_id Q is a gating:QuadrantGate, which is no population (its "
                    "quadrants are)"},
        RefusalCase{"IdTwice", document(rectangle("A") + std::string(kQuadrant).replace(
                                                             std::string(kQuadrant).find("Q1"), 2, "A")),
                    "gating:QuadrantGate Q: gating:id A is used twice"},
        RefusalCase{"DividerNotDefined",
                    document(std::string(kQuadrant).replace(std::string(kQuadrant).find("divider_ref=\"D\"") + 13, 1,
                                                            "E")),
                    "gating:QuadrantGate Q: gating:Quadrant Q1: gating:divider_ref E is not defined"},
        RefusalCase{"TwoVertices",
                    document(R"(<gating:PolygonGate gating:id="P">
                      <gating:dimension gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="X"/></gating:dimension>
                      <gating:dimension gating:compensation-ref="FCS"><data-type:fcs-dimension data-type:name="Y"/></gating:dimension>
                      <gating:vertex><gating:coordinate data-type:value="1"/><gating:coordinate data-type:value="2"/></gating:vertex>
                      <gating:vertex><gating:coordinate data-type:value="3"/><gating:coordinate data-type:value="4"/></gating:vertex>
                      </gating:PolygonGate>)"),
                    "gating:PolygonGate P: it has 2 gating:vertex; a polygon has at least three"},
        RefusalCase{"NotWithTwoOperands", document(rectangle("A") + rectangle("B") + boolean("N", "not", {"A", "B"})),
                    "gating:BooleanGate N: gating:not has 2 gating:gateReference; it takes exactly one"},
        RefusalCase{"OperandNotDefined", document(boolean("X", "or", {"Z"})),
                    "gating:BooleanGate X: gating:gateReference gating:ref Z is not defined"},
        RefusalCase{"RatioAsTransformation",
                    document(R"(<transforms:transformation transforms:id="R">
                      <transforms:fratio transforms:A="1" transforms:B="0" transforms:C="0">
                      <data-type:fcs-dimension data-type:name="X"/><data-type:fcs-dimension data-type:name="Y"/>
                      </transforms:fratio></transforms:transformation>)" +
                             rectangle("A", R"(gating:min="1" gating:transformation-ref="R")")),
                    "gating:RectangleGate A: gating:dimension gating:transformation-ref R is a transforms:fratio, "
                    "which only a data-type:new-dimension can name"},
        // Every element's content is checked before any reference: B's
        // number is refused although A, before it, names no parent.
        RefusalCase{"ContentBeforeReferences",
                    document(rectangle("A", R"(gating:min="1")", "FSC", R"( gating:parent_id="Nobody")") +
                             rectangle("B", R"(gating:max="x")")),
                    "gating:RectangleGate B: gating:dimension gating:max \"x\" is not a number"}),
    caseName<RefusalCase>);

} // namespace
} // namespace orv::gml
