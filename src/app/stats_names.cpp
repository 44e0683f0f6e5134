#include "app/stats_names.h"

#include "base/input_file.h"
#include "sample/fcs_description.h"
#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace orv {

namespace {

// Bytes first..last of the file, as many of them as it has.
std::string segment(InputFile& file, std::int64_t size, std::int64_t first, std::int64_t last) {
    if (first < 0 || first > last || first >= size)
        return {};
    std::string bytes(static_cast<std::size_t>(std::min(last, size - 1) - first + 1), '\0');
    bytes.resize(file.readAt(first, bytes.data(), bytes.size()));
    return bytes;
}

// The keywords as the standard splits them, from the TEXT at the offsets
// the reading stored (the header's, for either reading), and from a
// supplemental TEXT.
fcs::KeywordTable fileKeywords(const std::string& fileName, const TSampleStore& store) {
    InputFile file(fileName);
    const std::int64_t size = file.size();
    fcs::Header header;
    header.version.resize(6);
    header.version.resize(file.readAt(0, header.version.data(), header.version.size()));
    header.fields[0] = store.textStart;
    header.fields[1] = store.textEnd;
    const std::string primary = segment(file, size, store.textStart, store.textEnd);
    if (primary.empty())
        return {};
    fcs::Text text = fcs::splitText(primary, header.fcs20());
    if (const auto supplement = fcs::supplementalText(text, header, size))
        fcs::addSupplementalText(text, segment(file, size, supplement->first, supplement->second));
    return std::move(text.keywords);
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

std::int32_t lowestNamed(const fcs::KeywordTable& keywords, char letter, const std::string& name) {
    std::int32_t found = 0;
    for (const auto& [key, value] : keywords) {
        const auto n = parameterOf(key, letter);
        if (n && (found == 0 || *n < found) && fcs::trimBlanks(value) == name)
            found = *n;
    }
    return found;
}

} // namespace

std::int32_t parameterNamed(const std::string& fileName, const TSampleStore& store, const std::string& name) {
    const fcs::KeywordTable keywords = fileKeywords(fileName, store);
    if (const std::int32_t n = lowestNamed(keywords, 'N', name))
        return n;
    return lowestNamed(keywords, 'S', name);
}

} // namespace orv
