#pragma once

#include <cstdint>
#include <string_view>

namespace orv {

struct ParsedInt {
    std::int32_t value = 0;
    // True when the text, after its leading blanks, is one whole valid number.
    bool complete = false;
};

// The one conversion from text to a 32-bit integer. Never fails: a text that
// is not one whole number gives the digits read before the first bad
// character, without the sign (0 when there were none).
ParsedInt parseIntDetailed(std::string_view text);

inline std::int32_t parseInt(std::string_view text) { return parseIntDetailed(text).value; }

} // namespace orv
