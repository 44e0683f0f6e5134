/*
 * Assembles FCS test files in memory and puts them on disk. writeFcs calls buildFcs, which makes
 * the TEXT and DATA segments first, because the positions that go into the header follow from
 * their sizes, and then joins header, padding, TEXT, the bytes after it, DATA and trailer. A
 * fixture can replace either segment whole; otherwise TEXT is made from generated keywords that
 * pass through changeKeywords. Beside this stand a temporary folder and a repeatable source of
 * event values.
 */
#include "support/fcs_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace orv::test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
    // and path_ is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalent-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return (path_ / name).string(); }

void writeBytes(const std::string& fileName, std::string_view bytes) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check comes after it: a failed open, write or final flush
    // leaves the stream in a failed state.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + fileName);
}

std::string bigEndian(std::int64_t value, int width) {
    std::string bytes(static_cast<std::size_t>(std::max(width, 0)), '\0');
    auto bits = static_cast<std::uint64_t>(value);
    // Fills from the last byte back, taking the lowest eight bits each time: 1000 in two bytes
    // gives 03 E8, and higher bits that do not fit are dropped.
    for (std::size_t k = bytes.size(); k-- > 0;) {
        bytes[k] = static_cast<char>(bits & 0xFFU);
        bits >>= 8;
    }
    return bytes;
}

Events sampleEvents(int count, int parameters, int channels, std::uint32_t seed) {
    Events events(static_cast<std::size_t>(std::max(count, 0)));
    std::uint32_t state = seed;
    for (auto& event : events) {
        event.resize(static_cast<std::size_t>(std::max(parameters, 0)));
        for (auto& value : event) {
            state = state * 1664525U + 1013904223U;
            // The lowest eight bits are dropped because the low bits of a generator of this kind
            // repeat after few steps. Without channels the value is 0, which also avoids a
            // division by zero.
            value = channels > 0 ? static_cast<std::int64_t>((state >> 8) % static_cast<std::uint32_t>(channels)) : 0;
        }
    }
    return events;
}

std::string fcsHeader(std::string_view version, const std::array<std::int64_t, 6>& offsets) {
    std::string header(version);
    header.append(4, ' ');
    for (const std::int64_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        if (digits.size() < 8)
            header.append(8 - digits.size(), ' ');
        header.append(digits);
    }
    return header;
}

void changeKeywords(Keywords& keywords, const std::vector<std::string>& omit, const Keywords& extra) {
    std::erase_if(keywords, [&](const auto& keyword) {
        return std::find(omit.begin(), omit.end(), keyword.first) != omit.end();
    });
    // Indexed, so that files of thousands of named parameters are quick to
    // make; a key given twice in `extra` is set, then changed.
    std::unordered_map<std::string, std::size_t> at;
    // Built after the omissions, since erasing moves positions. When a key occurs twice in
    // keywords, the first one is indexed and is the one changed.
    for (std::size_t i = 0; i < keywords.size(); ++i)
        at.try_emplace(keywords[i].first, i);
    for (const auto& change : extra) {
        // keywords.size() is the position the entry gets if it is appended, so the index stays
        // right for later changes.
        const auto [same, added] = at.try_emplace(change.first, keywords.size());
        if (added)
            keywords.push_back(change);
        else
            keywords[same->second].second = change.second;
    }
}

namespace {

Keywords generatedKeywords(const FcsFile& file) {
    Keywords keywords = {
        {"$BYTEORD", "4,3,2,1"},
        {"$DATATYPE", "I"},
        {"$MODE", file.mode},
        {"$NEXTDATA", "0"},
        {"$PAR", std::to_string(file.parameters)},
        {"$TOT", std::to_string(file.events.size())},
    };
    for (int p = 1; p <= file.parameters; ++p) {
        const std::string n = std::to_string(p);
        keywords.emplace_back("$P" + n + "B", std::to_string(8 * file.bytesPerValue));
        keywords.emplace_back("$P" + n + "R", std::to_string(file.channels));
    }
    changeKeywords(keywords, file.omitKeywords, file.keywords);
    return keywords;
}

std::string textSegment(const FcsFile& file) {
    if (file.text)
        return *file.text;
    std::string text(1, file.delimiter);
    for (const auto& [key, value] : generatedKeywords(file)) {
        text += key;
        text += file.delimiter;
        text += value;
        text += file.delimiter;
    }
    return text;
}

std::string dataSegment(const FcsFile& file) {
    if (file.data)
        return *file.data;
    std::string data;
    data.reserve(file.events.size() * static_cast<std::size_t>(std::max(file.parameters, 0)) *
                 static_cast<std::size_t>(std::max(file.bytesPerValue, 0)));
    for (const auto& event : file.events)
        for (const std::int64_t value : event)
            data += bigEndian(value, file.bytesPerValue);
    return data;
}

} // namespace

FcsBytes buildFcs(const FcsFile& file) {
    FcsBytes out;
    out.text = textSegment(file);
    out.data = dataSegment(file);

    const std::int64_t textStart = file.header ? static_cast<std::int64_t>(file.header->size()) : file.textStart;
    const std::int64_t afterTextEnd = textStart + static_cast<std::int64_t>(out.text.size() + file.afterText.size());
    const std::int64_t dataStart = file.dataStart.value_or(afterTextEnd);
    if (dataStart < afterTextEnd)
        throw std::invalid_argument("DATA would begin inside TEXT");
    // Ends are inclusive: TEXT of 100 bytes at 256 ends at 355, and with four bytes after it DATA
    // starts at 360. Empty DATA gets an end one below its start.
    out.offsets = {textStart, textStart + static_cast<std::int64_t>(out.text.size()) - 1,
                   dataStart, dataStart + static_cast<std::int64_t>(out.data.size()) - 1,
                   0,         0};

    if (file.header) {
        out.bytes = *file.header;
    } else {
        // Offsets given by the fixture go only into the header; out.offsets keeps the true ones.
        out.bytes = fcsHeader(file.version, file.offsets.value_or(out.offsets));
        if (static_cast<std::int64_t>(out.bytes.size()) > textStart)
            throw std::invalid_argument("the header runs into TEXT");
        out.bytes.resize(static_cast<std::size_t>(textStart), ' ');
    }
    out.bytes += out.text;
    out.bytes += file.afterText;
    // This can only lengthen the file, since dataStart was checked above to be no less than the
    // current size.
    out.bytes.resize(static_cast<std::size_t>(dataStart), ' ');
    out.bytes += out.data;
    out.bytes += file.trailer;
    return out;
}

FcsBytes writeFcs(const std::string& fileName, const FcsFile& file) {
    FcsBytes out = buildFcs(file);
    writeBytes(fileName, out.bytes);
    return out;
}

} // namespace orv::test
