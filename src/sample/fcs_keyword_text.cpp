/*
 * Turns the text of keyword values into numbers, lists and key parts, and builds parameter keys.
 * The functions keep no state between calls, and input that breaks a rule comes back as an empty
 * optional instead of an exception, so the caller decides what a bad value means. Byte order lists
 * go through the whole number rule, which trims blanks itself, while the decimal rule stops at any
 * blank.
 */
#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace orv::fcs {

namespace {

// Works on ASCII alone, whatever the locale, so bytes above 127 only match themselves.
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

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // The result points into the caller's text and is valid only as long as that text is.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = upper(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many bytes of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::optional<std::int32_t> wholeNumber(std::string_view text) {
    text = trimBlanks(text);
    // The empty test is needed because all_of is true for no characters. A sign fails the digit
    // test.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    // Instruments pad offsets with zeros to a fixed width; those zeros do
    // not count toward the ten digits.
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays far below the 64-bit limit however long the
        // text is.
        if (value > 2147483647)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    // Where the first digit other than 0 stands, so that a number too far
    // from 1 for a double can be told too small from too large: its place
    // among the integer digits, or after the point.
    std::optional<std::int64_t> leadingInteger;
    std::optional<std::int64_t> leadingFraction;
    std::int64_t integerDigits = 0;
    std::int64_t fractionDigits = 0;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            ++digits;
            // Zeros count too: "0012.5" has 4 integer digits with the leading one at 3, and
            // "0.005" has its leading digit at fraction place 3.
            ++(point ? fractionDigits : integerDigits);
            if (text[i] != '0' && !leadingInteger && !leadingFraction)
                (point ? leadingFraction : leadingInteger) = point ? fractionDigits : integerDigits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'E' && text[i] != 'e')
            return std::nullopt;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (i == text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i]))
                return std::nullopt;
            // Far beyond any double's range; more digits change nothing.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), std::int64_t{1} << 40);
        }
        if (negative)
            exponent = -exponent;
    }
    double value = 0;
    // from_chars would also take "inf", "nan" or a minus sign; the scan above has already turned
    // those away. On a range error it leaves value unchanged, hence the places noted during the
    // scan.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // The power of ten of the leading digit decides: below 1 the number
        // is too small for a double and reads as 0, its nearest one; from 1
        // up it is too large and no number.
        const std::int64_t power =
            (leadingInteger ? integerDigits - *leadingInteger : -leadingFraction.value_or(0)) + exponent;
        // "0.001E-400" has power -3 - 400 = -403 and gives 0; "1E400" has power 400 and gives
        // nothing.
        return power < 0 ? std::optional<double>(0.0) : std::nullopt;
    }
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::int32_t>> byteOrderList(std::string_view text) {
    std::vector<std::int32_t> order;
    for (std::size_t from = 0;;) {
        // Without a further comma the part runs to the end of the text. An empty text or a
        // trailing comma yields an empty part, which wholeNumber rejects.
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const auto number = wholeNumber(text.substr(from, comma - from));
        if (!number)
            return std::nullopt;
        order.push_back(*number);
        if (comma == text.size())
            return order;
        from = comma + 1;
    }
}

// An empty list passes here and in isDescendingToOne, as does the single entry 1.
bool isAscendingFromOne(const std::vector<std::int32_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] != static_cast<std::int32_t>(k + 1))
            return false;
    return true;
}

bool isDescendingToOne(const std::vector<std::int32_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] != static_cast<std::int32_t>(order.size() - k))
            return false;
    return true;
}

std::string parameterKeyword(std::int64_t n, char letter) { return "$P" + std::to_string(n) + letter; }

std::optional<ParameterKey> parameterKey(std::string_view key) {
    if (key.size() < 4 || key[0] != '$' || upper(key[1]) != 'P')
        return std::nullopt;
    const char letter = upper(key.back());
    if (letter != 'B' && letter != 'R')
        return std::nullopt;
    // At least four bytes leave at least one here, so front() is valid. "$PAR" gets this far with
    // "A" and fails the digit test.
    const std::string_view n = key.substr(2, key.size() - 3);
    if (n.front() == '0' || !std::all_of(n.begin(), n.end(), isDigit))
        return std::nullopt;
    return ParameterKey{std::string(n), letter};
}

} // namespace orv::fcs
