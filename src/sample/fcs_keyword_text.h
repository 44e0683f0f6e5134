#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules by which FCS keyword values are read, in one place: the simple
// reading's layout checks, the standard reading and the test files' writer
// all go through them.
namespace orv::fcs {

// The text with every blank (space) taken out, inner ones too.
std::string withoutBlanks(std::string_view text);

// The text without its leading and trailing blanks (spaces only).
std::string_view trimBlanks(std::string_view text);

// ASCII letters upper-cased; every other byte as it is.
std::string upperAscii(std::string_view text);

// Equal when ASCII letters are compared without their case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A count or an offset: once leading and trailing blanks are gone, decimal
// digits worth at most 2147483647 (leading zeros do not count toward the
// ten digits that allows). Anything else is no number.
std::optional<std::int32_t> wholeNumber(std::string_view text);

// A range or a part of an amplification: digits with at most one ".", then
// optionally "E" or "e", a sign and digits; finite, read as the nearest
// double. Blanks are not allowed (callers take them out first).
std::optional<double> decimalNumber(std::string_view text);

// A "$BYTEORD" value as its list of byte positions: comma-separated whole
// numbers, so blanks around a part are fine and a blank inside one ("2 1")
// makes the value no list. Nothing when a part is not a whole number.
std::optional<std::vector<std::int32_t>> byteOrderList(std::string_view text);

// 1,2,...,k (least significant byte first) and k,...,2,1 (most significant
// first); either one describes values of any width.
bool isAscendingFromOne(const std::vector<std::int32_t>& order);
bool isDescendingToOne(const std::vector<std::int32_t>& order);

// The whole bytes a value of `bits` bits takes.
constexpr std::int64_t valueBytes(std::int64_t bits) { return (bits + 7) / 8; }

// "$P<n><letter>", n in plain decimal.
std::string parameterKeyword(std::int64_t n, char letter);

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
