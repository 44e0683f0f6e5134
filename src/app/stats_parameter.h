#pragma once

// The parameter measured: a number, a name, or alternatives separated by
// "|", because each maker names the same signal its own way ("SSC-A",
// "SSC-H", "SSC", "SS Lin").

#include "sample/fcs_description.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct StatsParameter;

// One alternative: by number when `number` is above 0, else by name.
struct ParameterChoice {
    std::int32_t number = 0;
    std::string name;
};

// The --parameter value. A value made only of digits (with an optional "-")
// is a parameter number, 1 to 20, as before; anything else is kept as its
// text and names alternatives. Raises UsageError for an empty text, an
// empty alternative, or a number alternative outside 1 to 20.
StatsParameter parseStatsParameter(std::string_view text);

// The alternatives of a text (already checked by parseStatsParameter).
std::vector<ParameterChoice> parameterChoices(std::string_view text);

// The parameter a file gives, once read into a store of `loaded` parameters:
// the first alternative, in the order given, that names one; a number
// alternative names its parameter whenever it is reached. `keywords` gives
// the file's keywords (nullptr when it has none to read) and is called only
// when a name is tried. Raises the error of the row: "Parameter 9 is out of
// range (1 to 3)" for one the file does not hold, "No parameter named
// <text>" (the whole text) when none names one.
std::int32_t pickParameter(const StatsParameter& parameter, std::int32_t loaded,
                           const std::function<const fcs::KeywordTable*()>& keywords);

} // namespace orv
