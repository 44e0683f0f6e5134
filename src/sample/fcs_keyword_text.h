#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text rules shared by the two readings of a file's keywords.
namespace orv::fcs {

// The text with every blank (space) taken out, inner ones too.
std::string withoutBlanks(std::string_view text);

// ASCII letters upper-cased; every other byte as it is.
std::string upperAscii(std::string_view text);

// Equal when ASCII letters are compared without their case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A count or an offset: once leading and trailing blanks are gone, decimal
// digits worth at most 2147483647 (leading zeros do not count toward the
// ten digits that allows). Anything else is no number.
std::optional<std::int32_t> wholeNumber(std::string_view text);

// For a key "$P<n>B" or "$P<n>R" (any letter case, n decimal without a
// leading zero) the digits of n and the letter, upper-cased; nothing for any
// other key.
struct ParameterKey {
    std::string n;
    char letter = 0;
};
std::optional<ParameterKey> parameterKey(std::string_view key);

// Orders parameter numbers given as digits without leading zeros, however
// long.
struct ByNumber {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

} // namespace orv::fcs
