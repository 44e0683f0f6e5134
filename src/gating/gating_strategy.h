#pragma once

// A lab's gating strategy as Gating-ML 2.0 writes it, read into plain
// types: the transforms, the spectrum matrices, the gates in document order
// and the populations they define (a quadrant gate defines one for each of
// its quadrants). Everything a refusal could depend on is checked while
// reading, so that a strategy that is read can be applied to any file; what
// depends on the file (its parameters' names, its own matrix) is left to
// the evaluation (strategy_run.h).
//
// The reader is a real XML parser's: elements and attributes are known by
// namespace URI and local name, whatever prefixes the document binds. A
// document is taken whole or refused whole, with a message naming the
// element (by its conventional prefix) and its id.

#include "sample/logicle.h"

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::gml {

// A document that is not taken: what() is the one-line reason, such as
// "gating:RectangleGate A: gating:parent_id B is not defined".
class StrategyRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TransformKind { Flin, Flog, Fasinh, Logicle, Hyperlog, Ratio };

struct Transform {
    std::string id;
    TransformKind kind = TransformKind::Flin;
    // The parameters as the document gives them; those a kind has no use
    // for stay 0.
    double T = 0;
    double W = 0;
    double M = 0;
    double A = 0;
    double B = 0;
    double C = 0;
    // fratio: the names of its two fcs-dimensions, numerator first.
    std::array<std::string, 2> ratioNames;
    // The constants, made once.
    std::optional<Logicle> logicle;
    std::optional<Hyperlog> hyperlog;
};

struct SpectrumMatrix {
    std::string id;
    std::vector<std::string> fluorochromes;
    std::vector<std::string> detectors;
    // n x n row by row: t_j = ((0 + o_1 x m[1][j]) + ...) + o_n x m[n][j],
    // o_i the value of detector i, t_j that of fluorochrome j (and of
    // detector j). The inverse of the spectra unless the document gave it
    // inverted already.
    std::vector<double> applied;
    std::size_t size() const { return detectors.size(); }
};

enum class CompensationKind { Uncompensated, File, Matrix };

// Where a gate's coordinate comes from: a parameter named by "$PnN" (or a
// matrix's fluorochrome) or the ratio of two, compensated as
// compensation-ref says, then mapped by a transform.
struct Dimension {
    std::string compensationRef;
    CompensationKind compensation = CompensationKind::Uncompensated;
    std::size_t matrix = 0; // Matrix: index into Strategy::matrices
    std::string transformRef;          // empty: none
    std::optional<std::size_t> transform; // index into Strategy::transforms
    // An fcs-dimension's name, or for a new-dimension the fratio it names.
    std::string name;
    std::string ratioRef;
    std::optional<std::size_t> ratio;
    // A rectangle's bounds: min <= value < max.
    std::optional<double> min;
    std::optional<double> max;
};

enum class GateKind { Rectangle, Polygon, Ellipsoid, Quadrant, Boolean };

enum class BooleanOperator { And, Or, Not };

struct Operand {
    std::string ref;
    bool complement = false;
    std::size_t population = 0; // index into Strategy::populations
};

struct Divider {
    std::string id;
    Dimension dimension;
    std::vector<double> values;
};

// One side of a quadrant: lo <= value < hi of one divider, either bound
// missing when no divider value lies on that side of the location.
struct Position {
    std::size_t divider = 0;
    std::optional<double> lo;
    std::optional<double> hi;
};

struct Quadrant {
    std::string id;
    std::vector<Position> positions;
};

struct Vertex {
    double x = 0;
    double y = 0;
};

struct Gate {
    GateKind kind = GateKind::Rectangle;
    std::string id;
    std::string parentId; // empty: a gate on all events
    // Rectangle, polygon, ellipsoid.
    std::vector<Dimension> dimensions;
    // Polygon: the vertices and their bounding box.
    std::vector<Vertex> vertices;
    Vertex low;
    Vertex high;
    // Ellipsoid: n coordinates, the n x n inverse covariance row by row.
    std::vector<double> mean;
    std::vector<double> inverseCovariance;
    double distanceSquare = 0;
    // Quadrant gate.
    std::vector<Divider> dividers;
    std::vector<Quadrant> quadrants;
    // Boolean gate.
    BooleanOperator op = BooleanOperator::And;
    std::vector<Operand> operands;
};

// A row of the results: a gate other than a quadrant gate, or one quadrant.
struct Population {
    std::string id;
    std::string parentId;
    std::optional<std::size_t> parent; // index into Strategy::populations
    std::size_t gate = 0;
    std::optional<std::size_t> quadrant;
};

struct Strategy {
    std::vector<Transform> transforms;
    std::vector<SpectrumMatrix> matrices;
    std::vector<Gate> gates;             // document order
    std::vector<Population> populations; // row order
    // Population indices with every parent and operand before the
    // populations that need it.
    std::vector<std::size_t> evaluationOrder;
};

// Reads a Gating-ML 2.0 document; raises StrategyRefused.
Strategy readStrategy(std::string_view document);

// The bytes of a document's file, whole: what readStrategy reads and what a
// shard record digests. Raises std::runtime_error with the reason (the
// system's message) when it cannot be read.
std::string readDocumentFile(const std::string& fileName);

// The number syntax of the document's attributes and values: XML white
// space around it, an optional sign, digits with at most one "." (a digit
// on at least one side), an optional exponent; the nearest double, finite.
std::optional<double> documentNumber(std::string_view text);

} // namespace orv::gml
