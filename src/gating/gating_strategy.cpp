/*
 * Parses a Gating-ML 2.0 XML document into a Strategy whose references are resolved and whose
 * populations are in evaluation order. Control runs from readStrategy through Reader::read, which
 * walks the root's children in document order and hands each transform, matrix and gate to its own
 * method. References are kept as text during that walk, because an element may name one that
 * stands later; checkReferences then turns them into indices and orderPopulations sorts by
 * dependency, so these two must run last and in that order. Anything in the three Gating-ML
 * namespaces that is not understood ends the reading with StrategyRefused, so no partly read
 * Strategy is returned. readDocumentFile stands apart and just loads a file's bytes.
 */
#include "gating/gating_strategy.h"

#include "sample/compensation.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orv::gml {

namespace {

// Namespaces are compared with these as exact text: a URI that differs by a letter's case or a
// trailing slash counts as foreign. The prefixes a document chooses play no part in the match.
constexpr std::string_view kGatingUri = "http://www.isac-net.org/std/Gating-ML/v2.0/gating";
constexpr std::string_view kTransformsUri = "http://www.isac-net.org/std/Gating-ML/v2.0/transformations";
constexpr std::string_view kDataTypeUri = "http://www.isac-net.org/std/Gating-ML/v2.0/datatypes";
constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";

// The most compensated detectors and ellipsoid dimensions, as a file's own
// matrix is bounded.
constexpr std::size_t kMaxMatrix = 256;

// Other covers both foreign namespaces and no namespace at all; ElementName::uri tells the two
// apart for messages.
enum class Ns { Gating, Transforms, DataType, Other };

// Local names that, in a namespace other than the three, most likely mean a
// misspelt namespace URI: such an element is refused rather than skipped,
// so that no gate silently goes missing.
bool looksLikeGatingMl(std::string_view local) {
    // The comparison is exact and case-sensitive, on the name without its prefix. A foreign
    // element named note is skipped by the callers, while a foreign PolygonGate makes them refuse
    // the document.
    for (const std::string_view known :
         {"RectangleGate", "PolygonGate", "EllipsoidGate", "QuadrantGate", "BooleanGate", "transformation",
          "spectrumMatrix", "flin", "flog", "fasinh", "logicle", "hyperlog", "fratio"})
        if (local == known)
            return true;
    return false;
}

// Each refusal of a document goes through here. Being noreturn, it lets functions such as
// namespaceOf and Reader::populationReferred end on a failure without a return value, and lets
// callers use an optional right after the check that it is set.
[[noreturn]] void refuse(const std::string& message) { throw StrategyRefused(message); }

// Splits at the first colon: gating:id gives gating, and a plain id gives an empty prefix. The
// result is a view into the argument, so it lives no longer than that text.
std::string_view prefixOf(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
}

std::string_view localOf(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The URI a prefix is bound to where `node` stands: the nearest declaration
// on it or an ancestor. An element without prefix takes the default
// namespace; an attribute without prefix is in none (`forAttribute`).
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix, bool forAttribute) {
    // An attribute without prefix does not inherit the default namespace, unlike an element, so
    // this must come before the search for an xmlns declaration.
    if (prefix.empty() && forAttribute)
        return {};
    // The prefix xml is bound by the XML standard itself and needs no declaration; without this
    // case the search below would refuse it as undeclared.
    if (prefix == "xml")
        return kXmlUri;
    const std::string declaration = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walking from the node outwards makes an inner declaration override an outer one for the same
    // prefix. The walk ends above the document node, which is passed over since it is no element
    // and has no attributes.
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element)
            continue;
        if (const pugi::xml_attribute a = n.attribute(declaration.c_str()))
            return a.value();
    }
    // Having no default namespace is legal and means no namespace, whereas a prefix that nobody
    // declared is an error and is refused below.
    if (prefix.empty())
        return {};
    refuse("it is not well-formed XML (the prefix " + std::string(prefix) + " is not declared)");
}

Ns classify(std::string_view uri) {
    if (uri == kGatingUri)
        return Ns::Gating;
    if (uri == kTransformsUri)
        return Ns::Transforms;
    if (uri == kDataTypeUri)
        return Ns::DataType;
    return Ns::Other;
}

// Messages use these fixed prefixes whatever the document writes: an element g:RectangleGate, with
// g bound to the gating URI, is reported as gating:RectangleGate.
std::string conventional(Ns ns, std::string_view local) {
    switch (ns) {
    case Ns::Gating:
        return "gating:" + std::string(local);
    case Ns::Transforms:
        return "transforms:" + std::string(local);
    case Ns::DataType:
        return "data-type:" + std::string(local);
    case Ns::Other:
        break;
    }
    return std::string(local);
}

// A resolved element name. The views point into the parsed XML document or a constant, so an
// ElementName must not outlive the xml_document in Reader::read; what goes into the Strategy is
// copied into strings.
struct ElementName {
    Ns ns = Ns::Other;
    std::string_view uri;
    std::string_view local;
    bool is(Ns n, std::string_view l) const { return ns == n && local == l; }
    // By its conventional prefix; an element of another namespace by its
    // local name, its id if any, and its namespace.
    std::string shown(std::string_view id = {}) const {
        // For a gating element RectangleGate with id A this gives gating:RectangleGate A; for a
        // foreign one the namespace is appended, which makes a misspelt URI visible to the user.
        const std::string named =
            (ns != Ns::Other ? conventional(ns, local) : std::string(local)) + (id.empty() ? "" : " ") + std::string(id);
        if (ns != Ns::Other)
            return named;
        return named + (uri.empty() ? std::string(" (in no namespace)") : " (in namespace " + std::string(uri) + ")");
    }
};

// Resolving the prefix can itself refuse the document, so even an element the caller would skip
// must have a declared prefix.
ElementName nameOf(pugi::xml_node node) {
    const std::string_view qualified = node.name();
    ElementName n;
    n.uri = namespaceOf(node, prefixOf(qualified), false);
    n.ns = classify(n.uri);
    n.local = localOf(qualified);
    return n;
}

// The value of the attribute ns:local of `node`, namespaces resolved; an
// attribute without prefix is in no namespace and so is never one of them.
std::optional<std::string_view> attribute(pugi::xml_node node, Ns ns, std::string_view local) {
    for (const pugi::xml_attribute a : node.attributes()) {
        const std::string_view qualified = a.name();
        const std::string_view prefix = prefixOf(qualified);
        // Namespace declarations are skipped before any lookup, since the prefix xmlns is not
        // itself declared anywhere and namespaceOf would refuse it.
        if (prefix.empty() || prefix == "xmlns")
            continue;
        if (localOf(qualified) != local)
            continue;
        // On a mismatch the search goes on, because an element may carry the same local name in
        // two namespaces, such as a gating id beside a foreign id.
        if (classify(namespaceOf(node, prefix, true)) == ns)
            return std::string_view(a.value());
    }
    return std::nullopt;
}

// The four characters XML counts as white space. Unlike isspace, the test does not depend on the
// process locale and leaves out form feed and vertical tab.
bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimXmlSpace(std::string_view text) {
    while (!text.empty() && xmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && xmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Appended a piece at a time: GCC 12 at -O3 warns falsely about
// "\"" + std::string.
std::string quotedText(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// Accepts the four XML Schema spellings, after trimming. Case matters: True gives no value, and
// the callers turn that into a refusal instead of assuming a default.
std::optional<bool> documentBoolean(std::string_view text) {
    text = trimXmlSpace(text);
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

// What a problem is reported against: "gating:RectangleGate A".
struct Context {
    // Element name and id together, so each message raised while reading one gate or transform
    // names it first. It is built only after the id is known; until then requiredId reports by
    // element name alone.
    std::string what;
    [[noreturn]] void fail(const std::string& problem) const { refuse(what + ": " + problem); }
};

// The children of `node` this place understands, in element order; skips
// custom_info, text and the elements of other namespaces, refuses any other
// element of the three namespaces and foreign ones named like a gate or
// transform.
std::vector<std::pair<ElementName, pugi::xml_node>>
understoodChildren(const Context& ctx, pugi::xml_node node,
                   std::initializer_list<std::pair<Ns, std::string_view>> allowed) {
    // Callers also use this with an empty allowed list, ignoring the result, just to refuse
    // unexpected content inside an element that should be a leaf.
    std::vector<std::pair<ElementName, pugi::xml_node>> out;
    for (const pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // The name is resolved before deciding whether to skip, because both skipping rules depend
        // on the namespace and not on the prefix written in the document.
        const ElementName name = nameOf(child);
        if (name.is(Ns::DataType, "custom_info"))
            continue;
        if (name.ns == Ns::Other && !looksLikeGatingMl(name.local))
            continue;
        bool known = false;
        for (const auto& [ns, local] : allowed)
            known = known || name.is(ns, local);
        // Refusing is the rule here because an ignored child could change which events a gate
        // takes in, with no sign of it to the user.
        if (!known)
            ctx.fail(name.shown() + " is not understood");
        out.emplace_back(name, child);
    }
    return out;
}

// Holds the state of one reading. The read methods append to s_ and claim ids as they go; the
// check methods then fill in indices, which stay valid because nothing is added to the transforms,
// matrices or gates after that.
class Reader {
public:
    // To be called once per Reader: the result is moved out at the end, while the claimed ids and
    // gateElements_ stay behind. readStrategy makes a new Reader for each document.
    Strategy read(std::string_view document);

private:
    // Content of each top-level element.
    void readTransformation(pugi::xml_node node);
    void readMatrix(pugi::xml_node node);
    void readGate(const ElementName& name, pugi::xml_node node);

    std::string requiredId(const std::string& element, pugi::xml_node node, Ns ns);
    void claimGateId(const Context& ctx, const std::string& id);
    void claimTransformId(const Context& ctx, const std::string& id);

    double number(const Context& ctx, const std::string& where, std::string_view text) const;
    double requiredNumber(const Context& ctx, const std::string& element, pugi::xml_node node, Ns ns,
                          std::string_view local, std::string* text = nullptr) const;
    std::optional<double> optionalNumber(const Context& ctx, const std::string& element, pugi::xml_node node, Ns ns,
                                         std::string_view local) const;
    std::string requiredName(const Context& ctx, const std::string& element, pugi::xml_node node, Ns ns,
                             std::string_view local) const;

    // A gate's dimension or a divider (`values` receives a divider's
    // gating:value numbers).
    Dimension readDimension(const Context& ctx, const std::string& element, pugi::xml_node node, bool rectangle,
                            std::vector<double>* values = nullptr);
    std::vector<double> coordinates(const Context& ctx, const std::string& element, pugi::xml_node node);

    // After the content: references, then circles.
    void checkReferences();
    void checkDimensionReferences(const Context& ctx, const std::string& element, Dimension& d);
    std::size_t populationReferred(const Context& ctx, const std::string& what, const std::string& id);
    void orderPopulations();

    Strategy s_;
    // Two separate id spaces: gates share one with the quadrants inside quadrant gates, and
    // transformations share the other with spectrum matrices. A gate and a transform may therefore
    // carry the same id.
    std::unordered_set<std::string> gateIds_;
    std::unordered_set<std::string> transformIds_;
    // The element name each gate is reported by.
    std::vector<std::string> gateElements_;
};

// Ids are trimmed here, and an id of nothing but white space counts as missing. gating:parent_id,
// gating:divider_ref and the gate references are trimmed as well, so stray spaces do not break
// those matches.
std::string Reader::requiredId(const std::string& element, pugi::xml_node node, Ns ns) {
    const std::optional<std::string_view> id = attribute(node, ns, "id");
    if (!id || trimXmlSpace(*id).empty())
        refuse(element + " has no " + conventional(ns, "id"));
    return std::string(trimXmlSpace(*id));
}

// insert reports whether the id was new, so one lookup both tests and records it. Uniqueness
// across gates and quadrants is what lets populationReferred return the first match.
void Reader::claimGateId(const Context& ctx, const std::string& id) {
    if (!gateIds_.insert(id).second)
        ctx.fail("gating:id " + id + " is used twice");
}

void Reader::claimTransformId(const Context& ctx, const std::string& id) {
    if (!transformIds_.insert(id).second)
        ctx.fail("transforms:id " + id + " is used twice");
}

// Wraps documentNumber with a message. The text is quoted untrimmed, so that a blank value or
// stray characters can be seen in the refusal.
double Reader::number(const Context& ctx, const std::string& where, std::string_view text) const {
    const std::optional<double> value = documentNumber(text);
    if (!value)
        ctx.fail(where + " " + quotedText(text) + " is not a number");
    return *value;
}

// When text is given it receives the number as the document writes it, trimmed, so that a message
// can show 1e3 instead of a reformatted 1000.
double Reader::requiredNumber(const Context& ctx, const std::string& element, pugi::xml_node node, Ns ns,
                              std::string_view local, std::string* text) const {
    const std::optional<std::string_view> value = attribute(node, ns, local);
    if (!value)
        ctx.fail(element + " has no " + conventional(ns, local));
    if (text != nullptr)
        *text = std::string(trimXmlSpace(*value));
    return number(ctx, element + " " + conventional(ns, local), *value);
}

// A missing attribute gives no value, but one that is present and malformed is refused; treating
// it as missing would leave a rectangle open on that side.
std::optional<double> Reader::optionalNumber(const Context& ctx, const std::string& element, pugi::xml_node node,
                                             Ns ns, std::string_view local) const {
    const std::optional<std::string_view> value = attribute(node, ns, local);
    if (!value)
        return std::nullopt;
    return number(ctx, element + " " + conventional(ns, local), *value);
}

// Returns the name as written, without trimming, unlike requiredId. Callers that use it for a
// divider or gate reference trim the result themselves.
std::string Reader::requiredName(const Context& ctx, const std::string& element, pugi::xml_node node, Ns ns,
                                 std::string_view local) const {
    const std::optional<std::string_view> value = attribute(node, ns, local);
    if (!value || value->empty())
        ctx.fail(element + " has no " + conventional(ns, local));
    return std::string(*value);
}

Strategy Reader::read(std::string_view document) {
    pugi::xml_document xml;
    // load_buffer copies the bytes, so the caller's document need not outlive the call and is not
    // changed. The encoding is detected from the bytes themselves.
    const pugi::xml_parse_result parsed =
        xml.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        refuse("it is not well-formed XML");
    pugi::xml_node root;
    // pugixml accepts several top-level elements where XML allows one, so the single root is
    // enforced here. Comments and declarations beside it are no elements and are passed over.
    for (const pugi::xml_node child : xml.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (root)
            refuse("it is not well-formed XML");
        root = child;
    }
    if (!root)
        refuse("it is not well-formed XML");
    if (!nameOf(root).is(Ns::Gating, "Gating-ML"))
        refuse("its root element is " + nameOf(root).shown() + ", not gating:Gating-ML");

    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const ElementName name = nameOf(child);
        if (name.is(Ns::DataType, "custom_info"))
            continue;
        if (name.is(Ns::Transforms, "transformation")) {
            readTransformation(child);
        } else if (name.is(Ns::Transforms, "spectrumMatrix")) {
            readMatrix(child);
        } else if (name.ns == Ns::Gating && (name.local == "RectangleGate" || name.local == "PolygonGate" ||
                                             name.local == "EllipsoidGate" || name.local == "QuadrantGate" ||
                                             name.local == "BooleanGate")) {
            readGate(name, child);
        } else if (name.ns != Ns::Other || looksLikeGatingMl(name.local)) {
            // The name is unknown, so its id may be in either namespace: the gating one is tried
            // first, then the transforms one. The id is for the message alone and may be missing.
            std::optional<std::string_view> id = attribute(child, Ns::Gating, "id");
            if (!id)
                id = attribute(child, Ns::Transforms, "id");
            refuse(name.shown(id ? trimXmlSpace(*id) : std::string_view{}) + " is not understood");
        }
    }
    // checkReferences builds the populations that orderPopulations sorts, so the order of these
    // two calls is fixed. Both need the complete document, since a gate may name a parent or
    // matrix that stands after it.
    checkReferences();
    orderPopulations();
    // s_ is a member, so a plain return would copy the whole strategy; the explicit move avoids
    // that and leaves this Reader spent.
    return std::move(s_);
}

void Reader::readTransformation(pugi::xml_node node) {
    const std::string id = requiredId("transforms:transformation", node, Ns::Transforms);
    const Context ctx{"transforms:transformation " + id};
    claimTransformId(ctx, id);
    for (const char* bound : {"boundMin", "boundMax"})
        if (attribute(node, Ns::Transforms, bound))
            ctx.fail(conventional(Ns::Transforms, bound) + " is not understood (its clipping is not defined)");

    Transform t;
    t.id = id;
    bool found = false;
    for (const auto& entry :
         understoodChildren(ctx, node,
                            {{Ns::Transforms, "flin"},
                             {Ns::Transforms, "flog"},
                             {Ns::Transforms, "fasinh"},
                             {Ns::Transforms, "logicle"},
                             {Ns::Transforms, "hyperlog"},
                             {Ns::Transforms, "fratio"}})) {
        const ElementName& name = entry.first;
        const pugi::xml_node child = entry.second;
        const std::string element = name.shown();
        if (found)
            ctx.fail(element + " is a second transform; a transforms:transformation holds one");
        found = true;
        // The parameters in the order the message lists them, each text as
        // the document writes it.
        std::string parameters;
        // Reads one parameter and adds it to the list for the message. For flin with T 0 and A 5
        // the list becomes T=0, A=5, which is what a refusal over the ranges shows.
        auto param = [&](const char* local, double& into) {
            std::string text;
            into = requiredNumber(ctx, element, child, Ns::Transforms, local, &text);
            parameters += (parameters.empty() ? "" : ", ") + std::string(local) + "=" + text;
        };
        bool allowed = true;
        if (name.local == "flin") {
            t.kind = TransformKind::Flin;
            param("T", t.T);
            param("A", t.A);
            // A may be negative as long as the sum is not zero: T=100 with A=-50 passes, while
            // A=-100 is refused. The flag is tested after the chain, so the checks on child
            // elements come first.
            allowed = t.T > 0 && t.T + t.A != 0;
        } else if (name.local == "flog") {
            t.kind = TransformKind::Flog;
            param("T", t.T);
            param("M", t.M);
            allowed = t.T > 0 && t.M > 0;
        } else if (name.local == "fasinh") {
            t.kind = TransformKind::Fasinh;
            param("T", t.T);
            param("M", t.M);
            param("A", t.A);
            allowed = t.T > 0 && t.M > 0 && t.A >= 0;
        } else if (name.local == "logicle" || name.local == "hyperlog") {
            const bool logicle = name.local == "logicle";
            t.kind = logicle ? TransformKind::Logicle : TransformKind::Hyperlog;
            param("T", t.T);
            param("W", t.W);
            param("M", t.M);
            param("A", t.A);
            const LogicleParameters p{t.T, t.W, t.M, t.A};
            if (logicle) {
                // The transform object is built only from parameters that passed the range test.
                // Even then its setup may not converge, and that is reported with the same message
                // as a value out of range.
                allowed = logicleParametersAllowed(p);
                if (allowed) {
                    t.logicle.emplace(p);
                    allowed = t.logicle->converged();
                }
            } else {
                allowed = hyperlogParametersAllowed(p);
                if (allowed)
                    t.hyperlog.emplace(p);
            }
        } else {
            t.kind = TransformKind::Ratio;
            t.A = requiredNumber(ctx, element, child, Ns::Transforms, "A");
            t.B = requiredNumber(ctx, element, child, Ns::Transforms, "B");
            t.C = requiredNumber(ctx, element, child, Ns::Transforms, "C");
            std::size_t inputs = 0;
            for (const auto& [inputName, input] :
                 understoodChildren(ctx, child, {{Ns::DataType, "fcs-dimension"}})) {
                // Tested before the write, so inputs is 0 or 1 when it serves as index into
                // ratioNames. A count below two is caught after the loop.
                if (inputs == 2)
                    ctx.fail(element + " has more than two data-type:fcs-dimension");
                t.ratioNames[inputs++] =
                    requiredName(ctx, element + " data-type:fcs-dimension", input, Ns::DataType, "name");
            }
            if (inputs != 2)
                ctx.fail(element + " has " + std::to_string(inputs) + " data-type:fcs-dimension; it needs two");
            // A ratio has already had its children checked above, where fcs-dimension is allowed;
            // the empty list below would refuse them. It has no range rule here, so allowed stays
            // true and is not needed.
            continue;
        }
        // Only custom_info belongs inside the other transforms.
        understoodChildren(ctx, child, {});
        if (!allowed)
            ctx.fail(element + " parameters " + parameters + " are outside the allowed ranges");
    }
    if (!found)
        ctx.fail("it holds no transform");
    s_.transforms.push_back(std::move(t));
}

void Reader::readMatrix(pugi::xml_node node) {
    const std::string id = requiredId("transforms:spectrumMatrix", node, Ns::Transforms);
    const Context ctx{"transforms:spectrumMatrix " + id};
    claimTransformId(ctx, id);
    // When the attribute is missing, the matrix is taken as not yet inverted.
    bool invertedAlready = false;
    if (const auto text = attribute(node, Ns::Transforms, "matrix-inverted-already")) {
        const std::optional<bool> value = documentBoolean(*text);
        if (!value)
            ctx.fail("transforms:matrix-inverted-already " + quotedText(*text) + " is not true or false");
        invertedAlready = *value;
    }
    SpectrumMatrix m;
    m.id = id;
    bool fluorochromes = false;
    bool detectors = false;
    // One inner vector per transforms:spectrum, in document order. Their lengths are compared
    // later, because the detectors may stand after the spectra.
    std::vector<std::vector<double>> spectra;
    for (const auto& [name, child] : understoodChildren(ctx, node,
                                                        {{Ns::Transforms, "fluorochromes"},
                                                         {Ns::Transforms, "detectors"},
                                                         {Ns::Transforms, "spectrum"}})) {
        const std::string element = name.shown();
        if (name.local == "spectrum") {
            spectra.emplace_back();
            for (const auto& [coefficientName, coefficient] :
                 understoodChildren(ctx, child, {{Ns::Transforms, "coefficient"}}))
                spectra.back().push_back(requiredNumber(ctx, "transforms:coefficient", coefficient,
                                                        Ns::Transforms, "value"));
            continue;
        }
        // The two lists have the same form, so one path serves both; the flag and the target
        // vector are chosen by name. The flag also tells a list that is missing from one that is
        // present but empty.
        bool& seen = name.local == "fluorochromes" ? fluorochromes : detectors;
        if (seen)
            ctx.fail("it has a second " + element);
        seen = true;
        std::vector<std::string>& names = name.local == "fluorochromes" ? m.fluorochromes : m.detectors;
        for (const auto& [dimensionName, dimension] :
             understoodChildren(ctx, child, {{Ns::DataType, "fcs-dimension"}}))
            names.push_back(requiredName(ctx, element + " data-type:fcs-dimension", dimension, Ns::DataType, "name"));
    }
    if (!fluorochromes)
        ctx.fail("it has no transforms:fluorochromes");
    if (!detectors)
        ctx.fail("it has no transforms:detectors");
    const std::size_t n = m.detectors.size();
    // Bounds n before n times n coefficients are reserved and inverted, whose cost grows steeply
    // with n.
    if (n > kMaxMatrix)
        ctx.fail("it has " + std::to_string(n) + " detectors; at most 256 are compensated");
    // Requires as many fluorochromes and spectra as detectors, and n coefficients in each
    // spectrum. An empty matrix is refused too, by n > 0. With 3 detectors, 3 fluorochromes and 2
    // spectra the message reads: it is not square (3 fluorochromes, 3 detectors, 2 spectra...).
    bool square = n > 0 && m.fluorochromes.size() == n && spectra.size() == n;
    for (const std::vector<double>& spectrum : spectra)
        square = square && spectrum.size() == n;
    if (!square)
        ctx.fail("it is not square (" + std::to_string(m.fluorochromes.size()) + " fluorochromes, " +
                 std::to_string(n) + " detectors, " + std::to_string(spectra.size()) +
                 " spectra; each of n coefficients)");
    // Each list is checked on its own, as a name may well appear in both lists; twice within one
    // list would make it unclear which row or column is meant.
    for (const std::vector<std::string>* list : {&m.fluorochromes, &m.detectors}) {
        std::unordered_set<std::string> seen;
        for (const std::string& name : *list)
            if (!seen.insert(name).second)
                ctx.fail("it names " + name + " twice");
    }
    // Laid out spectrum after spectrum: the spectra 1, 0.1 and 0.2, 1 become 1, 0.1, 0.2, 1. The
    // coefficient of spectrum i at detector j is thus at i * n + j, which relies on the equal
    // lengths checked above.
    std::vector<double> coefficients;
    coefficients.reserve(n * n);
    for (const std::vector<double>& spectrum : spectra)
        coefficients.insert(coefficients.end(), spectrum.begin(), spectrum.end());
    // m.applied ends up as the inverse in both cases. A matrix the document declares as inverted
    // is taken as it is; otherwise it is inverted here once, and one without an inverse is
    // refused.
    if (invertedAlready) {
        m.applied = std::move(coefficients);
    } else {
        std::optional<std::vector<double>> inverse = fcs::invertMatrix(std::move(coefficients), n);
        if (!inverse)
            ctx.fail("it cannot be inverted");
        m.applied = std::move(*inverse);
    }
    s_.matrices.push_back(std::move(m));
}

// Serves three callers: rectangles, which have bounds; polygons and ellipsoids, which have none;
// and dividers, which pass values. The references stay text here and are resolved by
// checkDimensionReferences.
Dimension Reader::readDimension(const Context& ctx, const std::string& element, pugi::xml_node node,
                                bool rectangle, std::vector<double>* values) {
    Dimension d;
    const std::optional<std::string_view> compensation = attribute(node, Ns::Gating, "compensation-ref");
    if (!compensation || compensation->empty())
        ctx.fail(element + " has no gating:compensation-ref");
    d.compensationRef = std::string(*compensation);
    // A dimension without a transform is legal: transformRef then stays empty, which
    // checkDimensionReferences takes as nothing to look up.
    if (const auto transform = attribute(node, Ns::Gating, "transformation-ref"))
        d.transformRef = std::string(*transform);
    // Either bound may be missing, which leaves the range open on that side; a dimension with
    // neither is refused further down since it would bound nothing.
    if (rectangle) {
        d.min = optionalNumber(ctx, element, node, Ns::Gating, "min");
        d.max = optionalNumber(ctx, element, node, Ns::Gating, "max");
    }
    bool found = false;
    const auto children =
        values != nullptr
            ? understoodChildren(ctx, node,
                                 {{Ns::DataType, "fcs-dimension"}, {Ns::DataType, "new-dimension"}, {Ns::Gating, "value"}})
            : understoodChildren(ctx, node, {{Ns::DataType, "fcs-dimension"}, {Ns::DataType, "new-dimension"}});
    for (const auto& [name, child] : children) {
        // gating:value is in the allowed list only when values is not null, so the pointer can be
        // used here without a test. Elsewhere such a child has already been refused.
        if (name.is(Ns::Gating, "value")) {
            values->push_back(number(ctx, element + " gating:value", child.child_value()));
            continue;
        }
        if (found)
            ctx.fail(element + " has more than one data-type:fcs-dimension or data-type:new-dimension");
        found = true;
        // Exactly one of name and ratioRef gets filled, and neither can be empty, since
        // requiredName refuses that. A non-empty ratioRef is thus how the later check knows a
        // ratio dimension.
        if (name.local == "fcs-dimension") {
            d.name = requiredName(ctx, element + " data-type:fcs-dimension", child, Ns::DataType, "name");
        } else {
            d.ratioRef = requiredName(ctx, element + " data-type:new-dimension", child, Ns::DataType,
                                      "transformation-ref");
        }
        understoodChildren(ctx, child, {});
    }
    if (!found)
        ctx.fail(element + " has no data-type:fcs-dimension or data-type:new-dimension");
    if (rectangle && !d.min && !d.max)
        ctx.fail(element + " has neither gating:min nor gating:max");
    if (values != nullptr && values->empty())
        ctx.fail(element + " has no gating:value");
    return d;
}

// Returns however many coordinates there are; the caller compares the count, with two for a
// polygon vertex and with the number of dimensions for an ellipsoid's mean.
std::vector<double> Reader::coordinates(const Context& ctx, const std::string& element, pugi::xml_node node) {
    std::vector<double> out;
    for (const auto& [name, child] : understoodChildren(ctx, node, {{Ns::Gating, "coordinate"}}))
        out.push_back(requiredNumber(ctx, element + " gating:coordinate", child, Ns::DataType, "value"));
    return out;
}

// Reads any of the five gate kinds into one Gate, filling just the members its kind uses. The gate
// is stored at the very end, so s_.gates holds complete gates, though their references are still
// text.
void Reader::readGate(const ElementName& name, pugi::xml_node node) {
    const std::string element = name.shown();
    Gate g;
    g.id = requiredId(element, node, Ns::Gating);
    const Context ctx{element + " " + g.id};
    claimGateId(ctx, g.id);
    if (const auto parent = attribute(node, Ns::Gating, "parent_id"))
        g.parentId = std::string(trimXmlSpace(*parent));

    if (name.local == "RectangleGate") {
        g.kind = GateKind::Rectangle;
        for (const auto& [childName, child] : understoodChildren(ctx, node, {{Ns::Gating, "dimension"}})) {
            g.dimensions.push_back(readDimension(ctx, "gating:dimension", child, true));
        }
        if (g.dimensions.empty())
            ctx.fail("it has no gating:dimension");
    } else if (name.local == "PolygonGate") {
        g.kind = GateKind::Polygon;
        for (const auto& [childName, child] :
             understoodChildren(ctx, node, {{Ns::Gating, "dimension"}, {Ns::Gating, "vertex"}})) {
            if (childName.local == "dimension") {
                g.dimensions.push_back(readDimension(ctx, "gating:dimension", child, false));
                continue;
            }
            // The first coordinate belongs to the first gating:dimension and the second to the
            // second, so the order of the dimensions in the document matters, even if the vertices
            // stand before them.
            const std::vector<double> c = coordinates(ctx, "gating:vertex", child);
            if (c.size() != 2)
                ctx.fail("gating:vertex has " + std::to_string(c.size()) + " gating:coordinate; a vertex has two");
            g.vertices.push_back({c[0], c[1]});
        }
        if (g.dimensions.size() != 2)
            ctx.fail("it has " + std::to_string(g.dimensions.size()) +
                     " gating:dimension; a polygon has exactly two");
        if (g.vertices.size() < 3)
            ctx.fail("it has " + std::to_string(g.vertices.size()) +
                     " gating:vertex; a polygon has at least three");
        // The bounding box of the vertices. For (1, 5), (3, 2), (2, 8) it starts as the point (1,
        // 5), then widens to low (1, 2) and high (3, 8). Since low never exceeds high, a value
        // below low cannot also be above high, so else if is enough. At least one vertex must
        // exist, which the check above ensures.
        g.low = g.high = g.vertices.front();
        for (std::size_t k = 1; k < g.vertices.size(); ++k) {
            const Vertex& v = g.vertices[k];
            if (v.x < g.low.x)
                g.low.x = v.x;
            else if (v.x > g.high.x)
                g.high.x = v.x;
            if (v.y < g.low.y)
                g.low.y = v.y;
            else if (v.y > g.high.y)
                g.high.y = v.y;
        }
    } else if (name.local == "EllipsoidGate") {
        g.kind = GateKind::Ellipsoid;
        bool mean = false;
        bool covariance = false;
        bool distance = false;
        std::vector<std::vector<double>> rows;
        for (const auto& [childName, child] : understoodChildren(ctx, node,
                                                                 {{Ns::Gating, "dimension"},
                                                                  {Ns::Gating, "mean"},
                                                                  {Ns::Gating, "covarianceMatrix"},
                                                                  {Ns::Gating, "distanceSquare"}})) {
            const std::string childElement = childName.shown();
            if (childName.local == "dimension") {
                g.dimensions.push_back(readDimension(ctx, childElement, child, false));
                continue;
            }
            // Picks the flag of the element at hand by reference, so one test catches a second
            // mean, matrix or distance. The same flags later tell which one is missing.
            bool& seen = childName.local == "mean" ? mean : childName.local == "covarianceMatrix" ? covariance : distance;
            if (seen)
                ctx.fail("it has a second " + childElement);
            seen = true;
            if (childName.local == "mean") {
                g.mean = coordinates(ctx, childElement, child);
            } else if (childName.local == "distanceSquare") {
                g.distanceSquare = requiredNumber(ctx, childElement, child, Ns::DataType, "value");
                // A squared distance cannot be negative. Zero is accepted.
                if (g.distanceSquare < 0)
                    ctx.fail(childElement + " is below 0");
                understoodChildren(ctx, child, {});
            } else {
                for (const auto& [rowName, row] : understoodChildren(ctx, child, {{Ns::Gating, "row"}})) {
                    rows.emplace_back();
                    for (const auto& [entryName, entry] : understoodChildren(ctx, row, {{Ns::Gating, "entry"}}))
                        rows.back().push_back(requiredNumber(ctx, "gating:covarianceMatrix gating:row gating:entry",
                                                             entry, Ns::DataType, "value"));
                }
            }
        }
        // The dimension count is the size that mean and matrix must agree with. It is final only
        // after the loop, because the children may stand in any order.
        const std::size_t n = g.dimensions.size();
        if (n > kMaxMatrix)
            ctx.fail("it has " + std::to_string(n) + " dimensions; at most 256 are understood");
        if (n < 2)
            ctx.fail("it has " + std::to_string(n) + " gating:dimension; an ellipsoid has at least two");
        if (!mean)
            ctx.fail("it has no gating:mean");
        if (!covariance)
            ctx.fail("it has no gating:covarianceMatrix");
        if (!distance)
            ctx.fail("it has no gating:distanceSquare");
        if (g.mean.size() != n)
            ctx.fail("its gating:mean has " + std::to_string(g.mean.size()) + " coordinates for " +
                     std::to_string(n) + " dimensions");
        // The number of rows is compared first and then the length of each, so that 3 rows of 2
        // entries are refused for n = 3 instead of being flattened into a wrong matrix.
        bool square = rows.size() == n;
        for (const std::vector<double>& row : rows)
            square = square && row.size() == n;
        if (!square)
            ctx.fail("its gating:covarianceMatrix is not " + std::to_string(n) + " x " + std::to_string(n));
        std::vector<double> entries;
        entries.reserve(n * n);
        for (const std::vector<double>& row : rows)
            entries.insert(entries.end(), row.begin(), row.end());
        // Inverted once while reading, with the result kept in place of the matrix itself. Two
        // dimensions that vary in exact proportion give a singular matrix, which has no inverse
        // and is refused.
        std::optional<std::vector<double>> inverse = fcs::invertMatrix(std::move(entries), n);
        if (!inverse)
            ctx.fail("its gating:covarianceMatrix cannot be inverted");
        g.inverseCovariance = std::move(*inverse);
    } else if (name.local == "QuadrantGate") {
        g.kind = GateKind::Quadrant;
        std::unordered_map<std::string, std::size_t> dividers;
        // Positions by divider id, resolved once every divider is known.
        std::vector<std::vector<std::pair<std::string, double>>> positions;
        for (const auto& [childName, child] :
             understoodChildren(ctx, node, {{Ns::Gating, "divider"}, {Ns::Gating, "Quadrant"}})) {
            if (childName.local == "divider") {
                const std::string divider = requiredName(ctx, "gating:divider", child, Ns::Gating, "id");
                Divider dv;
                dv.id = std::string(trimXmlSpace(divider));
                const std::string dividerElement = "gating:divider " + dv.id;
                // The size before the push below is the index this divider will get, so nothing
                // may be added to g.dividers in between.
                if (!dividers.emplace(dv.id, g.dividers.size()).second)
                    ctx.fail(dividerElement + " is defined twice");
                dv.dimension = readDimension(ctx, dividerElement, child, false, &dv.values);
                g.dividers.push_back(std::move(dv));
                continue;
            }
            Quadrant q;
            q.id = requiredId("gating:Quadrant", child, Ns::Gating);
            const std::string quadrantElement = "gating:Quadrant " + q.id;
            // Quadrants, not their gate, become populations, so their ids must be unique among all
            // gates of the document.
            claimGateId(ctx, q.id);
            positions.emplace_back();
            for (const auto& [positionName, position] : understoodChildren(ctx, child, {{Ns::Gating, "position"}})) {
                const std::string ref =
                    requiredName(ctx, quadrantElement + " gating:position", position, Ns::Gating, "divider_ref");
                const double location = requiredNumber(ctx, quadrantElement + " gating:position", position,
                                                       Ns::Gating, "location");
                positions.back().emplace_back(std::string(trimXmlSpace(ref)), location);
                understoodChildren(ctx, position, {});
            }
            if (positions.back().empty())
                ctx.fail(quadrantElement + " has no gating:position");
            g.quadrants.push_back(std::move(q));
        }
        if (g.dividers.empty())
            ctx.fail("it has no gating:divider");
        if (g.quadrants.empty())
            ctx.fail("it has no gating:Quadrant");
        for (std::size_t k = 0; k < g.quadrants.size(); ++k) {
            Quadrant& q = g.quadrants[k];
            // Keeps a quadrant from naming the same divider twice. A divider it does not name gets
            // no Position and so places no bound on that quadrant.
            std::vector<bool> named(g.dividers.size(), false);
            for (const auto& [ref, location] : positions[k]) {
                const auto at = dividers.find(ref);
                if (at == dividers.end())
                    ctx.fail("gating:Quadrant " + q.id + ": gating:divider_ref " + ref + " is not defined");
                if (named[at->second])
                    ctx.fail("gating:Quadrant " + q.id + " names gating:divider " + ref + " twice");
                named[at->second] = true;
                // Finds the interval between neighbouring values that holds the location, whatever
                // order the values have. With values 30, 10, 20 and location 15, lo is 10 and hi
                // is 20. Location 20 gives 20 and 30, as a value equal to the location counts as
                // the lower end. Location 5 leaves lo unset, and location 35 leaves hi unset.
                Position p;
                p.divider = at->second;
                for (const double value : g.dividers[at->second].values) {
                    if (value <= location && (!p.lo || value > *p.lo))
                        p.lo = value;
                    if (value > location && (!p.hi || value < *p.hi))
                        p.hi = value;
                }
                q.positions.push_back(p);
            }
        }
    } else {
        g.kind = GateKind::Boolean;
        bool found = false;
        for (const auto& [childName, child] :
             understoodChildren(ctx, node, {{Ns::Gating, "and"}, {Ns::Gating, "or"}, {Ns::Gating, "not"}})) {
            const std::string childElement = childName.shown();
            if (found)
                ctx.fail(childElement + " is a second operator; a gating:BooleanGate has one");
            found = true;
            g.op = childName.local == "and" ? BooleanOperator::And
                   : childName.local == "or" ? BooleanOperator::Or
                                             : BooleanOperator::Not;
            for (const auto& [refName, ref] : understoodChildren(ctx, child, {{Ns::Gating, "gateReference"}})) {
                Operand o;
                // Trimmed after requiredName, to match gate ids, which requiredId trims before
                // storing them.
                o.ref = std::string(trimXmlSpace(requiredName(ctx, "gating:gateReference", ref, Ns::Gating, "ref")));
                if (const auto complement = attribute(ref, Ns::Gating, "use-as-complement")) {
                    const std::optional<bool> value = documentBoolean(*complement);
                    if (!value)
                        ctx.fail("gating:gateReference gating:use-as-complement " + quotedText(*complement) +
                                 " is not true or false");
                    o.complement = *value;
                }
                understoodChildren(ctx, ref, {});
                g.operands.push_back(std::move(o));
            }
            // The condition depends on the operator: not takes exactly one reference, while and
            // and or accept a single one as well as many.
            if (g.op == BooleanOperator::Not ? g.operands.size() != 1 : g.operands.empty())
                ctx.fail(childElement + " has " + std::to_string(g.operands.size()) + " gating:gateReference; " +
                         (g.op == BooleanOperator::Not ? "it takes exactly one" : "it takes one or more"));
        }
        if (!found)
            ctx.fail("it has no gating:and, gating:or or gating:not");
    }
    // Pushed together with the gate so that gateElements_[k] names s_.gates[k]; a gate added
    // without its name would shift the names in later messages.
    gateElements_.push_back(element);
    s_.gates.push_back(std::move(g));
}

void Reader::checkDimensionReferences(const Context& ctx, const std::string& element, Dimension& d) {
    // These two words are tested before the matrices, so a spectrum matrix with either of them as
    // id cannot be reached through a compensation-ref.
    if (d.compensationRef == "uncompensated") {
        d.compensation = CompensationKind::Uncompensated;
    } else if (d.compensationRef == "FCS") {
        d.compensation = CompensationKind::File;
    } else {
        const auto at = std::find_if(s_.matrices.begin(), s_.matrices.end(),
                                     [&](const SpectrumMatrix& m) { return m.id == d.compensationRef; });
        if (at == s_.matrices.end())
            ctx.fail(element + " gating:compensation-ref " + d.compensationRef + " is not defined");
        d.compensation = CompensationKind::Matrix;
        d.matrix = static_cast<std::size_t>(at - s_.matrices.begin());
    }
    // Returns the position in s_.transforms. Ids are unique, so the first match is the one meant;
    // matrices share that id space but are not searched, so naming one here is reported as not
    // defined.
    auto transformNamed = [&](const std::string& id) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < s_.transforms.size(); ++k)
            if (s_.transforms[k].id == id)
                return k;
        return std::nullopt;
    };
    if (!d.transformRef.empty()) {
        d.transform = transformNamed(d.transformRef);
        if (!d.transform)
            ctx.fail(element + " gating:transformation-ref " + d.transformRef + " is not defined");
        // A ratio takes two inputs and makes a new dimension, so it cannot rescale a single one.
        // The test below is the mirror of this: a new-dimension must name a ratio and nothing
        // else. A dimension may have both, a ratio and a transform.
        if (s_.transforms[*d.transform].kind == TransformKind::Ratio)
            ctx.fail(element + " gating:transformation-ref " + d.transformRef +
                     " is a transforms:fratio, which only a data-type:new-dimension can name");
    }
    if (!d.ratioRef.empty()) {
        d.ratio = transformNamed(d.ratioRef);
        if (!d.ratio)
            ctx.fail(element + " data-type:new-dimension data-type:transformation-ref " + d.ratioRef +
                     " is not defined");
        if (s_.transforms[*d.ratio].kind != TransformKind::Ratio)
            ctx.fail(element + " data-type:new-dimension data-type:transformation-ref " + d.ratioRef +
                     " is not a transforms:fratio");
    }
}

// Gives the index into s_.populations, so the list must be complete before the first call. A
// quadrant gate's own id is not in it, and gets a message of its own, since not defined would
// mislead a user who can see that id in the document.
std::size_t Reader::populationReferred(const Context& ctx, const std::string& what, const std::string& id) {
    for (std::size_t k = 0; k < s_.populations.size(); ++k)
        if (s_.populations[k].id == id)
            return k;
    for (const Gate& g : s_.gates)
        if (g.kind == GateKind::Quadrant && g.id == id)
            ctx.fail(what + " " + id + " is a gating:QuadrantGate, which is no population (its quadrants are)");
    ctx.fail(what + " " + id + " is not defined");
}

// Works in two passes: the first lists all populations, the second resolves what the gates name.
// In one pass, a gate naming a parent further down the document would be refused as undefined.
void Reader::checkReferences() {
    for (std::size_t k = 0; k < s_.gates.size(); ++k) {
        const Gate& g = s_.gates[k];
        if (g.kind == GateKind::Quadrant) {
            // Each quadrant becomes a population with the parent of its gate. A quadrant gate Q
            // with quadrants A and B and parent P yields A and B, each under P, and none for Q.
            for (std::size_t q = 0; q < g.quadrants.size(); ++q)
                s_.populations.push_back({g.quadrants[q].id, g.parentId, std::nullopt, k, q});
        } else {
            s_.populations.push_back({g.id, g.parentId, std::nullopt, k, std::nullopt});
        }
    }
    // An index for the lookups below; ids are unique by now.
    for (std::size_t k = 0; k < s_.gates.size(); ++k) {
        Gate& g = s_.gates[k];
        const Context ctx{gateElements_[k] + " " + g.id};
        std::optional<std::size_t> parent;
        if (!g.parentId.empty())
            parent = populationReferred(ctx, "gating:parent_id", g.parentId);
        for (Dimension& d : g.dimensions)
            checkDimensionReferences(ctx, "gating:dimension", d);
        for (Divider& dv : g.dividers)
            checkDimensionReferences(ctx, "gating:divider " + dv.id, dv.dimension);
        for (Operand& o : g.operands)
            o.population = populationReferred(ctx, "gating:gateReference gating:ref", o.ref);
        // Gives the resolved parent to each population of gate k: several for a quadrant gate, one
        // for any other kind.
        for (Population& p : s_.populations)
            if (p.gate == k)
                p.parent = parent;
    }
}

// Populations depend on their parents and, for a Boolean gate, on its
// operands. Tarjan's strongly connected components, without recursion:
// a component of more than one population, or one that names itself, is a
// circle; the components come out with every dependency before the
// populations that need it.
void Reader::orderPopulations() {
    const std::size_t n = s_.populations.size();
    // needs[k] lists the populations that must be evaluated before k: its parent if any, then the
    // operands of its gate, which only Boolean gates have.
    std::vector<std::vector<std::size_t>> needs(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Population& p = s_.populations[k];
        if (p.parent)
            needs[k].push_back(*p.parent);
        for (const Operand& o : s_.gates[p.gate].operands)
            needs[k].push_back(o.population);
    }
    // The largest size_t, which no index can reach, marks a population not yet visited.
    constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
    std::vector<std::size_t> index(n, kUnseen);
    std::vector<std::size_t> low(n, 0);
    std::vector<bool> onStack(n, false);
    // Holds the visited populations whose component is not complete yet; onStack mirrors it, so
    // membership is tested without a search.
    std::vector<std::size_t> stack;
    std::vector<bool> inCircle(n, false);
    std::size_t counter = 0;
    // Stands for one recursive call: the population and the next of its needs to follow. Keeping
    // these in a vector lets a long chain of parents use the heap instead of the call stack.
    struct Frame {
        std::size_t node;
        std::size_t next;
    };
    for (std::size_t root = 0; root < n; ++root) {
        if (index[root] != kUnseen)
            continue;
        std::vector<Frame> frames{{root, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!frames.empty()) {
            // f refers into the vector, so it must not be used after the push_back below; the loop
            // continues straight away and takes it afresh.
            Frame& f = frames.back();
            if (f.next < needs[f.node].size()) {
                const std::size_t w = needs[f.node][f.next++];
                // A population that names itself forms a component of one, which the size test
                // below would not see as a circle.
                if (w == f.node)
                    inCircle[w] = true;
                if (index[w] == kUnseen) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    frames.push_back({w, 0});
                } else if (onStack[w]) {
                    // w is still on the stack, so it belongs to a component in progress and f.node
                    // reaches back to it. A need already off the stack is complete and must not
                    // lower low, or separate components would merge.
                    low[f.node] = std::min(low[f.node], index[w]);
                }
                continue;
            }
            // Copied out before pop_back, which destroys the frame f refers to. The finished
            // population then passes its low on to the one that needed it, as a recursive call
            // would on return.
            const std::size_t v = f.node;
            frames.pop_back();
            if (!frames.empty())
                low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            // Equality means v is the first visited member of its component, and all members lie
            // on the stack from v upwards. If A needs B and B needs A, A has index 0, B has index
            // 1 but low 0, so B waits and both come off together at A.
            if (low[v] != index[v])
                continue;
            std::vector<std::size_t> component;
            std::size_t w = 0;
            do {
                w = stack.back();
                stack.pop_back();
                onStack[w] = false;
                component.push_back(w);
            } while (w != v);
            if (component.size() > 1)
                for (const std::size_t c : component)
                    inCircle[c] = true;
            std::sort(component.begin(), component.end());
            // Components complete in order of dependency: with A under B and B under C, the visit
            // begins at A but C completes first, and the order becomes C, B, A.
            s_.evaluationOrder.insert(s_.evaluationOrder.end(), component.begin(), component.end());
        }
    }
    // The first population found in a circle, in the order of the list, is the one reported. One
    // that merely depends on a circle is not marked, so the message points at a real member of it.
    for (std::size_t k = 0; k < n; ++k) {
        if (!inCircle[k])
            continue;
        const Population& p = s_.populations[k];
        const std::string element = p.quadrant ? std::string("gating:Quadrant") : gateElements_[p.gate];
        refuse(element + " " + p.id + " depends on itself (a circle of parents or gate references)");
    }
}

// Created at the first call and kept for the life of the process, so it needs no freelocale. It
// lets documentNumber read a decimal point even where the process locale uses a comma.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

// Checks the syntax by hand before converting, because strtod also takes inf, nan and hexadecimal.
// Thus 5, +.5, 5. and 1e-3 are numbers, while 0x10, 1e, 1,5 and a lone point are not.
std::optional<double> documentNumber(std::string_view text) {
    text = trimXmlSpace(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so one side may be empty but not
    // both.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // Counted apart from the digits before it, so that an e without a number after it is
        // refused.
        std::size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    // Anything left over, such as a unit or a second number, makes the whole text invalid instead
    // of being cut off.
    if (i != text.size())
        return std::nullopt;
    // strtod_l needs a terminating zero, which a string_view does not promise. The end pointer is
    // not needed, since the syntax of the whole text is already checked.
    const std::string copy(text);
    const double value = strtod_l(copy.c_str(), nullptr, cLocale());
    // A number too large for a double, such as 1e400, comes back as infinity and is refused. One
    // too small, such as 1e-400, rounds towards zero and is accepted.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

Strategy readStrategy(std::string_view document) { return Reader().read(document); }

// Returns the raw bytes without interpreting them. A file that cannot be opened or read throws a
// runtime_error with the system's message; an empty file gives an empty string, which readStrategy
// then refuses.
std::string readDocumentFile(const std::string& fileName) {
    // O_NOCTTY keeps a terminal device given as file name from becoming the controlling terminal,
    // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error(std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // read may deliver less than asked for, so the loop goes on until it returns 0. Opening a
        // directory for reading succeeds, and it is this call that then fails and reports it.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the call before any byte was read; trying again loses nothing.
            if (errno == EINTR)
                continue;
            // Saved before close, which may itself change errno and so replace the real cause in
            // the message.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(std::strerror(error));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace orv::gml
