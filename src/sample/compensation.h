#pragma once

// Compensation by the spillover matrix a multicolour file carries: the part
// of each dye's light that its instrument measured in the neighbouring
// detectors, which every lab's analysis takes out before looking at the
// events. All of it is plain arithmetic on strings and doubles, so that each
// rule can be tried without a file:
//
//   findSpillover       which of the keys instruments use the file has
//   planCompensation    the matrix parsed and checked against the file's
//                       parameters, refused with a one-line reason or
//                       inverted once
//   invertMatrix        Gauss-Jordan elimination with partial pivoting
//   compensateColumns   the compensated values of a run of events
//   compensatedChannel  a compensated value on its parameter's channel rule
//
// The arithmetic is IEEE double in a fixed order with no fused multiply-add
// (the build turns contraction off), so a file gives the same channels on
// every machine and compiler.

#include "sample/fcs_description.h"
#include "sample/log_scale.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::fcs {

// The key found (as the keyword table holds it) and its value, which stays
// in the table: a value may be hundreds of megabytes.
struct Spillover {
    std::string key;
    std::string_view value;
};

// The first of "$SPILLOVER", "SPILL", "$SPILL" and "SPILLOVER" the file has.
// "$COMP" and "$DFC<i>TO<j>" are never used: makers give them different
// meanings.
std::optional<Spillover> findSpillover(const KeywordTable& keywords);

// The inverse of the n x n matrix `s` (row by row), by Gauss-Jordan
// elimination with partial pivoting (the first row of the largest pivot);
// nothing when a pivot is 0 or an entry of the result is not finite.
std::optional<std::vector<double>> invertMatrix(std::vector<double> s, std::size_t n);

struct Compensation {
    // The key the matrix was found under; empty when the file has none.
    std::string key;
    // Why the matrix is not applied; empty when it is.
    std::string refusal;
    // For each name of the matrix, in its order, the parameter it names
    // (from 0), any of the file's, those beyond the loaded ones included.
    std::vector<std::size_t> parameters;
    // The inverse matrix, n x n row by row: row i belongs to name i.
    std::vector<double> inverse;

    bool applied() const { return !key.empty() && refusal.empty(); }
    std::size_t size() const { return parameters.size(); }
    // Whether parameter k (from 0) takes compensated values.
    bool compensates(std::size_t k) const;
    // "Compensated by <K> of <n> parameters" or "Not compensated: <reason>";
    // empty for a file without a matrix.
    std::string logLine() const;
};

// Looks for the matrix and checks it against the file's keywords in a fixed
// order (the parts, a name given twice, a name no parameter has, a name two
// parameters have, a log-amplified parameter, a matrix without inverse);
// the first that fails is the refusal. `switchedOff`: a matrix found is
// refused as switched off, without being read.
Compensation planCompensation(const KeywordTable& keywords, std::int32_t parameterTotal, bool switchedOff);

// The compensated values of `count` events: out[j][e] is
// ((0 + in[0][e] x M[0][j]) + in[1][e] x M[1][j]) + ... in that order, each
// product rounded and then added. in[i] holds the values of name i.
// `needed`, when given, names the columns j computed: each is a column of
// the inverse on its own, and out[j] of the others is left alone.
void compensateColumns(const std::vector<double>& inverse, std::size_t n, const double* const* in,
                       double* const* out, std::size_t count, const std::vector<bool>* needed = nullptr);

// The instruction set the sums run on: "avx2" where the processor has it,
// unless the environment's ORVALENT_CPU is "baseline"; "baseline" otherwise.
// The results are the same bit for bit.
std::string_view compensationInstructions();

// The channels of `count` compensated values of parameter p into out, by
// p's own rule taken in double; gives how many lie outside 0 to
// channels - 1. `scale` is p's log scale when p is on one.
std::int64_t compensatedChannels(const ParameterLayout& p, const LogScale& scale, const double* values,
                                 std::int32_t* out, std::int32_t count, std::int32_t channels);

// One value's channel under a linear rule: below 0 and not-a-number give
// -1, the rest is floored and clamped to 32 bits.
std::int32_t linearChannel(double value);

} // namespace orv::fcs
