/*
 * Scans the text once, left to right: blanks, one optional sign, an optional hexadecimal prefix,
 * then digits until one is bad or would pass the limit. The number is complete only if digits were
 * read and the scan reached the end.
 */
#include "text/parse_int.h"

namespace orv {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::int32_t asInt32(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

} // namespace

ParsedInt parseIntDetailed(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // Decimal may reach 2147483647, or 2147483648 behind a "-"; hexadecimal
    // may use all 32 bits. A digit that would go further counts as a bad
    // character at that point.
    const std::uint64_t limit = hex ? 0xFFFFFFFFULL : (negative ? 2147483648ULL : 2147483647ULL);
    const unsigned base = hex ? 16U : 10U;
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            break;
        // This cannot wrap: magnitude is at most 0xFFFFFFFF, so next stays below 2^36 and the
        // limit test sees the true value.
        const std::uint64_t next = magnitude * base + static_cast<unsigned>(d);
        if (next > limit)
            break;
        magnitude = next;
        ++digits;
    }

    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" turns 0x80000000 into
    // itself, the lowest 32-bit integer. "$FFFFFFFF" comes out as -1.
    if (digits > 0 && i == text.size())
        return {asInt32(negative ? 0U - bits : bits), true};
    return {asInt32(bits), false};
}

} // namespace orv
