#include "app/stats_names.h"

#include "base/input_file.h"
#include "base/run_error.h"
#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <limits>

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

std::int32_t lowestNamed(const fcs::KeywordTable& keywords, char letter, std::string_view name,
                         std::int32_t parameters) {
    std::int32_t found = 0;
    for (const auto& [key, value] : keywords) {
        const auto n = parameterOf(key, letter);
        if (n && *n <= parameters && (found == 0 || *n < found) && fcs::trimBlanks(value) == name)
            found = *n;
    }
    return found;
}

} // namespace

std::optional<fcs::KeywordTable> fileKeywords(const std::string& fileName) {
    try {
        InputFile file(fileName);
        const std::int64_t size = file.size();
        std::string head(static_cast<std::size_t>(fcs::kHeaderSize), '\0');
        head.resize(file.readAt(0, head.data(), head.size()));
        const auto header = fcs::describeHeader(head, size);
        if (!header)
            return std::nullopt;
        fcs::Text text = fcs::splitText(segment(file, size, header->textStart(), header->textEnd()), header->fcs20());
        if (const auto supplement = fcs::supplementalText(text, *header, size))
            fcs::addSupplementalText(text, segment(file, size, supplement->first, supplement->second));
        return std::move(text.keywords);
    } catch (const RunError&) {
        // The file went, or cannot be read: it names nothing.
        return std::nullopt;
    }
}

std::int32_t parameterNamed(const fcs::KeywordTable& keywords, std::string_view name) {
    const auto par = keywords.find("$PAR");
    if (par == keywords.end())
        return 0;
    const auto parameters = fcs::wholeNumber(par->second);
    if (!parameters)
        return 0;
    if (const std::int32_t n = lowestNamed(keywords, 'N', name, *parameters))
        return n;
    return lowestNamed(keywords, 'S', name, *parameters);
}

std::string keywordColumn(const std::optional<fcs::KeywordTable>& keywords, std::string_view key) {
    if (!keywords)
        return {};
    const auto found = keywords->find(fcs::upperAscii(fcs::trimBlanks(key)));
    if (found == keywords->end())
        return {};
    std::string value = found->second;
    for (char& c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return value;
}

} // namespace orv
