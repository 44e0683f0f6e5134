/*
 * Builds the bytes of an FCS file from a description and can write them to disk. The events are
 * encoded first, then the keyword text is composed, measured and given its offsets, and at last
 * the header, TEXT, supplemental text, data, spare data and a second data set are put one behind
 * the other. Keyword changes are applied after the events are encoded, so a description can
 * produce a text that contradicts its data.
 */
#include "support/fcs_standard_writer.h"

#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orv::test {

namespace {

// Pads with zeros on the left, so 345 becomes 000000000345. The constant length lets an offset be
// replaced later without moving what follows it.
std::string twelveDigits(std::int64_t n) {
    std::string digits = std::to_string(n);
    return std::string(digits.size() < 12 ? 12 - digits.size() : 0, '0') + digits;
}

// A parameter's own type counts in any letter case, as the reading takes it.
char typeOf(const StandardFcs& file, const StandardParameter& p) {
    const char type = p.dataType != 0 ? p.dataType : file.dataType;
    return type >= 'a' && type <= 'z' ? static_cast<char>(type - 'a' + 'A') : type;
}

// A float takes 4 bytes and a double 8, whatever the bits field says; only an integer's width
// comes from that field, which must then be a whole number.
int widthOf(const StandardFcs& file, const StandardParameter& p) {
    if (typeOf(file, p) == 'F')
        return 4;
    if (typeOf(file, p) == 'D')
        return 8;
    const auto bits = fcs::wholeNumber(p.bits);
    if (!bits)
        throw std::invalid_argument("$PnB is no whole number: " + p.bits);
    return static_cast<int>(fcs::valueBytes(*bits));
}

// The text opens with the delimiter, and each key and value is closed by one: "$PAR" with "2" and
// '/' gives "/$PAR/2/". A delimiter inside a value is written as it stands, not doubled.
std::string textOf(const Keywords& keywords, char delimiter) {
    std::string text(1, delimiter);
    for (const auto& [key, value] : keywords) {
        text += key;
        text += delimiter;
        text += value;
        text += delimiter;
    }
    return text;
}

} // namespace

std::string encodeValue(std::uint64_t bits, int width, const std::string& byteOrder) {
    const auto list = fcs::byteOrderList(byteOrder);
    if (!list)
        throw std::invalid_argument("$BYTEORD is no list of whole numbers: " + byteOrder);
    const std::vector<std::int32_t>& order = *list;
    const bool ascending = fcs::isAscendingFromOne(order);
    const bool descending = fcs::isDescendingToOne(order);
    std::string bytes(static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width; ++i) {
        // Which byte of the value goes to place i, 0 being the lowest. Rising and falling lists
        // are applied at the value's own width, so 0x1234 in two bytes becomes 34 12 or 12 34 even
        // under a list of eight. Any other list is followed entry by entry: 3,4,1,2 writes
        // 0x0A0B0C0D as 0B 0A 0D 0C, and a list shorter than the value throws.
        int significance = 0;
        if (ascending)
            significance = i;
        else if (descending)
            significance = width - 1 - i;
        else
            significance = order.at(static_cast<std::size_t>(i)) - 1;
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * significance)) & 0xFFU);
    }
    return bytes;
}

// Parameters count from 1 and events from 0 in the values, and every parameter is 64 bits wide and
// named after its number, "P1" for the first.
StandardFcs wideEvents(int parameters, int events) {
    StandardFcs f;
    f.byteOrder = "1,2,3,4,5,6,7,8";
    f.parameters.assign(static_cast<std::size_t>(parameters), {"64", "1024", ""});
    for (int e = 0; e < events; ++e) {
        std::vector<std::uint64_t> values;
        values.reserve(static_cast<std::size_t>(parameters));
        for (int p = 1; p <= parameters; ++p)
            values.push_back(wideEventValue(p, e));
        f.integers.push_back(std::move(values));
    }
    for (int p = 1; p <= parameters; ++p) {
        // Appended a piece at a time: GCC 12 at -O3 warns falsely about
        // "P" + std::string.
        std::string name = "P";
        name += std::to_string(p);
        f.keywords.emplace_back(fcs::parameterKeyword(p, 'N'), name);
    }
    return f;
}

StandardBytes buildStandardFcs(const StandardFcs& file) {
    const bool ownTypes = std::any_of(file.parameters.begin(), file.parameters.end(),
                                      [](const StandardParameter& p) { return p.dataType != 0; });
    // With own types the values may be spread over both tables, so the longer one sets the number
    // of events. Otherwise only the table of the file's type counts.
    const std::size_t events = ownTypes                ? std::max(file.integers.size(), file.reals.size())
                               : file.dataType == 'I' ? file.integers.size()
                                                      : file.reals.size();
    std::string data;
    for (std::size_t e = 0; e < events; ++e) {
        for (std::size_t p = 0; p < file.parameters.size(); ++p) {
            const int width = widthOf(file, file.parameters[p]);
            const char type = typeOf(file, file.parameters[p]);
            std::uint64_t bits = 0;
            if (type == 'I') {
                bits = file.integers[e].at(p);
            } else if (type == 'F') {
                // Narrowed to a float first and then copied bit by bit, so 1.0 is encoded from
                // 0x3F800000; a plain conversion to an integer would lose the fraction.
                const auto f = static_cast<float>(file.reals[e].at(p));
                std::uint32_t word = 0;
                std::memcpy(&word, &f, sizeof word);
                bits = word;
            } else {
                const double d = file.reals[e].at(p);
                std::memcpy(&bits, &d, sizeof bits);
            }
            data += encodeValue(bits, width, file.byteOrder);
        }
    }

    // Offsets are only known once TEXT's length is: their values are
    // written with a fixed number of digits, so fill them in afterwards.
    Keywords keywords = {
        {"$BEGINANALYSIS", twelveDigits(0)},
        {"$BEGINDATA", twelveDigits(0)},
        {"$BEGINSTEXT", twelveDigits(0)},
        {"$BYTEORD", file.byteOrder},
        {"$DATATYPE", std::string(1, file.dataType)},
        {"$ENDANALYSIS", twelveDigits(0)},
        {"$ENDDATA", twelveDigits(0)},
        {"$ENDSTEXT", twelveDigits(0)},
        {"$MODE", "L"},
        {"$NEXTDATA", twelveDigits(0)},
        {"$PAR", std::to_string(file.parameters.size())},
        {"$TOT", std::to_string(events)},
    };
    for (std::size_t p = 0; p < file.parameters.size(); ++p) {
        const auto n = static_cast<std::int64_t>(p + 1);
        keywords.emplace_back(fcs::parameterKeyword(n, 'B'),
                              typeOf(file, file.parameters[p]) == 'I'
                                  ? file.parameters[p].bits
                                  : std::to_string(8 * widthOf(file, file.parameters[p])));
        // The letter is written in the case it was given, although typeOf raises it, so that a
        // small letter really reaches the reader.
        if (file.parameters[p].dataType != 0)
            // "$P<n>D" + "ATATYPE" is "$P<n>DATATYPE", built by appending, which
            // GCC 12 at -O3 does not warn about.
            keywords.emplace_back(fcs::parameterKeyword(n, 'D') + "ATATYPE", std::string(1, file.parameters[p].dataType));
        keywords.emplace_back(fcs::parameterKeyword(n, 'R'), file.parameters[p].range);
        if (!file.parameters[p].amplification.empty())
            keywords.emplace_back(fcs::parameterKeyword(n, 'E'), file.parameters[p].amplification);
    }
    // Comes after all the generated keywords, so that the description's own changes can act on
    // each of them.
    changeKeywords(keywords, file.omitKeywords, file.keywords);
    Keywords supplemental;
    // The named keywords move to the supplemental text in their present order. This has to precede
    // the measuring below, as it shortens the main text.
    std::erase_if(keywords, [&](const auto& keyword) {
        const bool moved = std::find(file.supplementalKeywords.begin(), file.supplementalKeywords.end(),
                                     keyword.first) != file.supplementalKeywords.end();
        if (moved)
            supplemental.push_back(keyword);
        return moved;
    });

    // Touches only values of twelve characters. An offset that the description replaced by a text
    // of another length therefore stays as it was given, and the text keeps its length.
    auto set = [&keywords](const std::string& key, std::int64_t value) {
        for (auto& keyword : keywords)
            if (keyword.first == key && keyword.second.size() == 12)
                keyword.second = twelveDigits(value);
    };
    // Measured while the offsets are still zeros, which is sound because the real ones have the
    // same number of digits.
    const std::string probe = textOf(keywords, file.delimiter);
    // End offsets name the last byte, not the one behind it: a text of 100 bytes starting at 256
    // ends at 355, and the next part starts at 356.
    const std::int64_t textEnd = file.textStart + static_cast<std::int64_t>(probe.size()) - 1;
    const std::string supplement = supplemental.empty() ? std::string() : textOf(supplemental, file.delimiter);
    const std::int64_t supplementStart = textEnd + 1;
    const std::int64_t dataStart = supplementStart + static_cast<std::int64_t>(supplement.size());
    // The spare data count as part of the data segment here, though the data returned to the
    // caller leave them out.
    const std::int64_t dataEnd = dataStart + static_cast<std::int64_t>(data.size() + file.spareData.size()) - 1;
    set("$BEGINDATA", dataStart);
    set("$ENDDATA", dataEnd);
    if (!supplement.empty()) {
        set("$BEGINSTEXT", supplementStart);
        set("$ENDSTEXT", supplementStart + static_cast<std::int64_t>(supplement.size()) - 1);
    }
    if (file.secondDataSet)
        set("$NEXTDATA", dataEnd + 1);
    const std::string text = textOf(keywords, file.delimiter);
    if (text.size() != probe.size())
        throw std::logic_error("TEXT changed length");

    StandardBytes out;
    out.textStart = file.textStart;
    out.textEnd = textEnd;
    out.dataStart = dataStart;
    out.dataEnd = dataEnd;
    out.data = data;
    // A description may dictate all six header offsets. Without that, dataOffsetsOnlyInText puts 0
    // for the data, so its place can be learnt only from $BEGINDATA and $ENDDATA.
    const std::array<std::int64_t, 6> offsets = file.headerOffsets.value_or(
        std::array<std::int64_t, 6>{file.textStart, textEnd, file.dataOffsetsOnlyInText ? 0 : dataStart,
                                    file.dataOffsetsOnlyInText ? 0 : dataEnd, 0, 0});
    out.bytes = fcsHeader(file.version, offsets);
    // Must come before the padding with blanks, because resizing to a smaller length would cut the
    // header off instead.
    if (static_cast<std::int64_t>(out.bytes.size()) > file.textStart)
        throw std::invalid_argument("the header runs into TEXT");
    out.bytes.resize(static_cast<std::size_t>(file.textStart), ' ');
    out.bytes += text;
    out.bytes += supplement;
    out.bytes += data;
    out.bytes += file.spareData;
    if (file.secondDataSet)
        out.bytes += *file.secondDataSet;
    return out;
}

StandardBytes writeStandardFcs(const std::string& fileName, const StandardFcs& file) {
    StandardBytes out = buildStandardFcs(file);
    writeBytes(fileName, out.bytes);
    return out;
}

} // namespace orv::test
