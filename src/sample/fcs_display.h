#pragma once

// How the standard reading shows a loaded parameter: its name and stain as
// the log writes them and the rule that turns its values into channels.
// None of this ever refuses a file: a keyword these rules cannot use leaves
// the parameter on the rule its range gives. The refusals, in their fixed
// order, are fcs_description's; a described parameter comes here once it
// passed them all.

#include "sample/fcs_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::fcs {

// "$P<n>E" f1,f2 with both parts numbers and f1 above 0: the values were
// amplified logarithmically. The texts are the file's, blanks removed.
struct Amplification {
    double decades = 0;
    double offset = 0;
    std::string decadesText;
    std::string offsetText;
};
std::optional<Amplification> amplification(const KeywordTable& keywords, std::int64_t n);

// Whether the file asks for parameter n to be shown linearly: "$P<n>D"
// first, then older instruments' "P<n>DISPLAY" where "$P<n>D" says neither.
bool asksForLinear(const KeywordTable& keywords, std::int64_t n);

// A name as the log shows it: without leading and trailing blanks, cut to
// 64 bytes, control bytes as "?" so that the line stays one line.
std::string shownName(std::string_view text);

// Whether parameter n is a clock: "$P<n>N" or "$P<n>TYPE", without leading
// and trailing blanks, is "Time" (ASCII letter case ignored). A clock is
// never put on the log scale, where a run's whole span would collapse into
// a few channels.
bool isTimeParameter(const KeywordTable& keywords, std::int64_t n);

// The parameters (from 1) that take the roles the program's own instruments
// give parameters 1 and 2: forward and side scatter. Found among the loaded
// parameters 1 to `loaded`, by "$P<p>TYPE" first ("Forward_Scatter",
// "Side_Scatter"), else by name ("FS", "FSC", "SS", "SSC" followed by the
// end or a character that is no letter), never a width; parameters 1 and 2
// when either is missing or both are the same.
struct ScatterPair {
    std::int32_t forward = 1;
    std::int32_t side = 2;
    bool isDefault() const { return forward == 1 && side == 2; }
};
ScatterPair scatterPair(const KeywordTable& keywords, std::int32_t loaded);

// An integer's value is masked to the bits of its range: instruments keep
// flags in the bits above. Every parameter takes it, loaded or not, since a
// spillover matrix may name one beyond those loaded. `p` has its type,
// width and range.
void prepareMask(ParameterLayout& p);

// Fills in how parameter n (from 1) is shown: name, stain, channel rule with
// what it needs (mask, divisor, decades, factor, log range) and the rule's
// text. `p` has its type, width, range and range text; `channels` is the
// file's channel count.
void prepareDisplay(ParameterLayout& p, std::int64_t n, std::int32_t channels, const KeywordTable& keywords);

} // namespace orv::fcs
