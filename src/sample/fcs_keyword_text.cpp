#include "sample/fcs_keyword_text.h"

#include <algorithm>

namespace orv::fcs {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ')
            out += c;
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = upper(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::optional<std::int32_t> wholeNumber(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    // Instruments pad offsets with zeros to a fixed width; those zeros do
    // not count toward the ten digits.
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > 2147483647)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<ParameterKey> parameterKey(std::string_view key) {
    if (key.size() < 4 || key[0] != '$' || upper(key[1]) != 'P')
        return std::nullopt;
    const char letter = upper(key.back());
    if (letter != 'B' && letter != 'R')
        return std::nullopt;
    const std::string_view n = key.substr(2, key.size() - 3);
    if (n.front() == '0' || !std::all_of(n.begin(), n.end(), isDigit))
        return std::nullopt;
    return ParameterKey{std::string(n), letter};
}

} // namespace orv::fcs
