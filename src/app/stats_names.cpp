#include "app/stats_names.h"

#include "base/input_file.h"
#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace orv {

namespace {

constexpr std::int64_t kHeaderSize = 58;

using Keywords = std::map<std::string, std::string>;

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Bytes first..last of the file, as many of them as it has.
std::string segment(InputFile& file, std::int64_t size, std::int64_t first, std::int64_t last) {
    if (first < 0 || first > last || first >= size)
        return {};
    std::string bytes(static_cast<std::size_t>(std::min(last, size - 1) - first + 1), '\0');
    bytes.resize(file.readAt(first, bytes.data(), bytes.size()));
    return bytes;
}

// FCS2.0 writes an empty value as a doubled delimiter; FCS3.x uses it for a
// delimiter inside a value.
enum class Doubled { EmptyValue, Escape };

// Keys trimmed and upper-cased; the first of a key wins. A last piece the
// file did not close counts unless it is only padding.
void addKeywords(std::string_view text, char delimiter, Doubled rule, Keywords& keywords) {
    std::string key;
    std::string piece;
    bool haveKey = false;
    const auto finish = [&] {
        if (!haveKey)
            key = fcs::upperAscii(trimBlanks(piece));
        else
            keywords.try_emplace(key, piece);
        haveKey = !haveKey;
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != delimiter) {
            piece += c;
        } else if (rule == Doubled::Escape && i + 1 < text.size() && text[i + 1] == delimiter) {
            piece += delimiter;
            ++i;
        } else {
            finish();
        }
    }
    if (piece.find_first_not_of(std::string_view(" \0\r\n", 4)) != std::string::npos)
        finish();
}

// Whether a split gave what every FCS file has; the other rule for doubled
// delimiters is tried when it did not.
bool describesValues(const Keywords& keywords) {
    for (const char* key : {"$PAR", "$TOT", "$DATATYPE", "$BYTEORD"})
        if (!keywords.contains(key))
            return false;
    return fcs::wholeNumber(keywords.at("$PAR")).has_value();
}

Keywords fileKeywords(const std::string& fileName, const TSampleStore& store) {
    InputFile file(fileName);
    const std::int64_t size = file.size();
    char version[6] = {};
    const bool v2 = file.readAt(0, version, sizeof version) == sizeof version &&
                    std::string_view(version, sizeof version) == "FCS2.0";
    const std::string text = segment(file, size, store.textStart, store.textEnd);
    Keywords keywords;
    if (text.empty())
        return keywords;
    const char delimiter = text.front();
    const std::string_view body = std::string_view(text).substr(1);
    Doubled rule = v2 ? Doubled::EmptyValue : Doubled::Escape;
    addKeywords(body, delimiter, rule, keywords);
    if (!describesValues(keywords)) {
        const Doubled other = rule == Doubled::EmptyValue ? Doubled::Escape : Doubled::EmptyValue;
        Keywords retry;
        addKeywords(body, delimiter, other, retry);
        if (describesValues(retry)) {
            keywords = std::move(retry);
            rule = other;
        }
    }
    if (v2)
        return keywords;
    // Supplemental TEXT only adds keywords the primary lacks.
    const auto begin = keywords.find("$BEGINSTEXT");
    const auto end = keywords.find("$ENDSTEXT");
    if (begin == keywords.end() || end == keywords.end())
        return keywords;
    const auto first = fcs::wholeNumber(begin->second);
    const auto last = fcs::wholeNumber(end->second);
    if (!first || !last || *first < kHeaderSize || *first >= *last || *last >= size ||
        (*first == store.textStart && *last == store.textEnd))
        return keywords;
    const std::string supplement = segment(file, size, *first, *last);
    std::string_view rest = supplement;
    if (!rest.empty() && rest.front() == delimiter)
        rest.remove_prefix(1);
    addKeywords(rest, delimiter, rule, keywords);
    return keywords;
}

// n of a key "$P<n><letter>", n decimal without a leading zero and within
// 32 bits; nothing for any other key.
std::optional<std::int32_t> parameterOf(std::string_view key, char letter) {
    if (key.size() < 4 || key.substr(0, 2) != "$P" || key.back() != letter)
        return std::nullopt;
    const std::string_view digits = key.substr(2, key.size() - 3);
    if (digits.front() == '0' || digits.size() > 10)
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

std::int32_t lowestNamed(const Keywords& keywords, char letter, const std::string& name) {
    std::int32_t found = 0;
    for (const auto& [key, value] : keywords) {
        const auto n = parameterOf(key, letter);
        if (n && (found == 0 || *n < found) && trimBlanks(value) == name)
            found = *n;
    }
    return found;
}

} // namespace

std::int32_t parameterNamed(const std::string& fileName, const TSampleStore& store, const std::string& name) {
    const Keywords keywords = fileKeywords(fileName, store);
    if (const std::int32_t n = lowestNamed(keywords, 'N', name))
        return n;
    return lowestNamed(keywords, 'S', name);
}

} // namespace orv
