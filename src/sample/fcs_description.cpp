/*
 * Turns the header and keyword bytes of an FCS file into a Description that says where each value
 * lies, how its bytes are ordered and how it becomes a channel. The header from describeHeader
 * locates the TEXT for splitText, and a supplemental TEXT found by supplementalText is merged with
 * addSupplementalText. The finished keyword table then goes to describe, so merging has to come
 * first. describeHeader and supplementalText answer unusable input with an empty result, while the
 * Checks class behind describe raises an error at the first rule broken.
 */
#include "sample/fcs_description.h"

#include "base/run_error.h"
#include "sample/fcs_display.h"
#include "sample/fcs_keyword_text.h"
#include "sample/sample_store.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace orv::fcs {

namespace {

// First and last byte offsets of three segments; it has to match the size of Header::fields.
constexpr std::int32_t kFieldCount = 6;

// Splits keyword text (after its leading delimiter) into key and value
// pairs; a key already known keeps its first value.
void addKeywords(std::string_view text, char delimiter, Doubled rule, KeywordTable& keywords) {
    std::string key;
    std::string piece;
    bool haveKey = false;
    // Pieces alternate between key and value. Keys are normalised for lookup, but values are
    // stored exactly as written, blanks included, so readers trim them as needed. A key left
    // without a value at the end of the text is dropped.
    auto finish = [&] {
        if (!haveKey) {
            key = upperAscii(trimBlanks(piece));
            haveKey = true;
        } else {
            keywords.try_emplace(key, piece);
            haveKey = false;
        }
        piece.clear();
    };
    // With '/' as delimiter, "A/x//y/" gives A the value "x/y" under Escape. Under EmptyValue the
    // second '/' closes an empty piece, so A is "x" and "y" lands under an empty key; one wrong
    // guess of the rule shifts the pairs that follow.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != delimiter) {
            piece += c;
        } else if (rule == Doubled::Escape && i + 1 < text.size() && text[i + 1] == delimiter) {
            // Both delimiters of the pair are consumed here, so in a run of three the first two
            // give one literal character and the third closes the piece.
            piece += delimiter;
            ++i;
        } else {
            finish();
        }
    }
    // A last piece the file did not close still counts, unless it is only
    // the padding that often follows TEXT.
    if (piece.find_first_not_of(std::string_view(" \0\r\n", 4)) != std::string::npos)
        finish();
}

// A product beyond 64 bits becomes the largest value, so a later size comparison sees far too many
// bytes instead of a small wrapped number. Clamping to the positive end suits factors that are not
// negative.
std::int64_t multiplySaturated(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

// Bit positions of the bytes of a value of `width` bytes as they lie in the
// file: 1,2,...,k is least significant first and k,...,2,1 most significant
// first at any width; any other order describes values of its own length.
std::optional<std::array<std::uint8_t, 8>> byteShifts(const std::optional<std::vector<std::int32_t>>& order,
                                                      std::int32_t width) {
    if (!order)
        return std::nullopt;
    const auto k = static_cast<std::int32_t>(order->size());
    const bool ascending = isAscendingFromOne(*order);
    const bool descending = isDescendingToOne(*order);
    std::array<std::uint8_t, 8> shift{};
    // Widths are 1 to 8 bytes; the bound also tells the optimiser so.
    const std::int32_t bytes = std::min<std::int32_t>(width, static_cast<std::int32_t>(shift.size()));
    // Taking the shifts from the width rather than the list length lets one list serve parameters
    // of different widths: 4,3,2,1 on a 2-byte value gives shifts 8 and 0.
    for (std::int32_t i = 0; i < bytes; ++i) {
        if (ascending)
            shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 * i);
        else if (descending)
            shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 * (width - 1 - i));
    }
    if (ascending || descending)
        return shift;
    // A mixed order cannot be stretched or cut, so it must list exactly as many positions as the
    // value has bytes. 3,4,1,2 on 4 bytes gives shifts 16, 24, 0 and 8.
    if (k != width)
        return std::nullopt;
    // One bit per position already used. As the list length equals the width, refusing repeats and
    // positions out of range is enough to prove it a permutation.
    std::uint32_t seen = 0;
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t position = (*order)[static_cast<std::size_t>(i)];
        if (position < 1 || position > width || (seen & (1U << position)) != 0)
            return std::nullopt;
        seen |= 1U << position;
        shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 * (position - 1));
    }
    return shift;
}

// Matches exactly, so callers strip blanks and upper-case the text first. Other letters give
// nothing, and the caller decides how to report that.
std::optional<DataType> dataTypeNamed(const std::string& text) {
    if (text == "I")
        return DataType::Integer;
    if (text == "F")
        return DataType::Float;
    if (text == "D")
        return DataType::Double;
    return std::nullopt;
}

// "$P<n>DATATYPE", a parameter's own type.
std::string parameterTypeKeyword(std::int64_t n) {
    // Appended a piece at a time: GCC 12 at -O3 warns falsely about
    // "$P" + std::string.
    std::string key = "$P";
    key += std::to_string(n);
    key += "DATATYPE";
    return key;
}

// Works on the characters without converting them, so a number of any length cannot overflow:
// "0012" is positive, while "000", "-5" and an empty text are not.
bool positiveDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0') != std::string::npos;
}

// Builds the Description field by field, with later checks relying on what earlier ones stored. An
// object serves a single run, since the result is moved out at the end, and the keyword table must
// outlive it because only a reference is kept.
class Checks {
public:
    Checks(const Header& header, const KeywordTable& keywords, std::int64_t fileSize)
        : keywords_(keywords), size_(fileSize) {
        d_.header = header;
    }

    // The checks in their fixed order; the first failing one is
    // the file's refusal.
    Description run() {
        checkMode();
        d_.parameterTotal = requiredWhole("$PAR");
        d_.eventTotal = requiredWhole("$TOT");
        // Both keywords are fetched before either is judged, so a missing "$BYTEORD" is reported
        // ahead of an unknown data type.
        const std::string typeText = upperAscii(withoutBlanks(required("$DATATYPE")));
        const std::string& byteOrder = required("$BYTEORD");
        d_.byteOrderText = withoutBlanks(byteOrder);
        checkDataType(typeText);
        // The order of these calls matters: this one needs the file's type, the packed width check
        // needs the bits and the DATA offsets, and the byte order check needs the widths.
        checkRangesAndBits();
        checkDataOffsets();
        checkPackedWidths();
        checkByteOrder(byteOrder);
        // The start is subtracted from the file size rather than added to dataBytes_, which may
        // already be the largest 64-bit value and would overflow.
        if (dataBytes_ > size_ - d_.dataStart)
            raiseDataTooShort(d_.eventTotal, dataBytes_, d_.dataStart, size_);
        if (d_.eventTotal == 0)
            raiseNoEvents();
        if (d_.parameterTotal == 0)
            raiseNoParameters();
        // Further parameters stay in the list because their widths still count towards the event
        // size and the offsets.
        d_.loadedParameters = std::min(d_.parameterTotal, kMaxParameters);
        prepareChannels();
        const ScatterPair pair = scatterPair(keywords_, d_.loadedParameters);
        d_.forwardScatter = pair.forward;
        d_.sideScatter = pair.side;
        if (const std::string* next = find("$NEXTDATA"))
            d_.moreDataSets = positiveDigits(withoutBlanks(*next));
        // A member is not moved implicitly on return; without std::move the whole description
        // would be copied.
        return std::move(d_);
    }

private:
    const std::string* find(const std::string& key) const {
        const auto at = keywords_.find(key);
        return at == keywords_.end() ? nullptr : &at->second;
    }

    const std::string& required(const std::string& key) const {
        const std::string* value = find(key);
        if (value == nullptr)
            raiseKeywordMissing(key);
        return *value;
    }

    std::int32_t requiredWhole(const std::string& key) const {
        const std::string& value = required(key);
        const auto number = wholeNumber(value);
        if (!number)
            raiseKeywordNotANumber(key, value);
        return *number;
    }

    // A file without "$MODE" is accepted as list mode.
    void checkMode() const {
        if (const std::string* mode = find("$MODE")) {
            const std::string m = upperAscii(withoutBlanks(*mode));
            if (m != "L")
                raiseNotListMode(m);
        }
    }

    void checkDataType(const std::string& typeText) {
        const std::optional<DataType> type = dataTypeNamed(typeText);
        if (!type)
            raiseDataTypeNotLoadable(typeText);
        fileType_ = *type;
    }

    void checkRangesAndBits() {
        // The counter is 64 bits wide so that it can pass even the largest 32-bit total. Entries
        // are appended as their keywords are found, so an absurd "$PAR" ends at the first missing
        // range instead of reserving memory up front.
        for (std::int64_t n = 1; n <= d_.parameterTotal; ++n) {
            ParameterLayout p;
            const std::string rangeKey = parameterKeyword(n, 'R');
            const std::string& range = required(rangeKey);
            p.rangeText = withoutBlanks(range);
            const auto rangeValue = decimalNumber(p.rangeText);
            if (!rangeValue)
                raiseKeywordNotANumber(rangeKey, range);
            p.range = *rangeValue;
            // A parameter may have a type of its own, beside the file's.
            p.type = fileType_;
            if (const std::string* own = find(parameterTypeKeyword(n))) {
                const std::string typeText = upperAscii(withoutBlanks(*own));
                const std::optional<DataType> type = dataTypeNamed(typeText);
                if (!type)
                    raiseParameterDataTypeNotLoadable(typeText, parameterTypeKeyword(n));
                p.type = *type;
            }
            // Bits are demanded of integers alone; for the real types the field stays 0 and the
            // width comes from the type.
            if (p.type == DataType::Integer)
                p.bits = requiredWhole(parameterKeyword(n, 'B'));
            d_.parameters.push_back(std::move(p));
        }
    }

    void checkDataOffsets() {
        d_.dataStart = d_.header.fields[2];
        d_.dataEnd = d_.header.fields[3];
        // Only a pair of zeros sends the lookup to the keywords. An FCS2.0 file with zeros keeps
        // them and is refused below, as a start of 0 lies inside the header.
        if (!d_.header.fcs20() && d_.dataStart == 0 && d_.dataEnd == 0) {
            d_.dataStart = requiredWhole("$BEGINDATA");
            d_.dataEnd = requiredWhole("$ENDDATA");
        }
        // Keyword text read as events would be drawn as if it were data. The
        // offsets are those the file states; a DATA end below its start is
        // an empty segment and shares no byte with anything.
        const std::int64_t textFirst = d_.header.textStart();
        const std::int64_t textLast = d_.header.textEnd();
        // Both ranges include their last byte, so they overlap when the later start is not past
        // the earlier end. With TEXT at 58 to 1000, DATA from 1000 is refused and DATA from 1001
        // passes.
        if (d_.dataStart <= d_.dataEnd && std::max(d_.dataStart, textFirst) <= std::min(d_.dataEnd, textLast))
            raiseDataOverlapsText(d_.dataStart, d_.dataEnd, textFirst, textLast);
        if (d_.dataStart < kHeaderSize)
            raiseDataInsideHeader(d_.dataStart);
    }

    void checkPackedWidths() {
        // Bit counts that can never be loaded are refused before valueBytes turns them into
        // widths; the second loop below needs the total size first.
        for (std::size_t k = 0; k < d_.parameters.size(); ++k) {
            const ParameterLayout& p = d_.parameters[k];
            if (p.type == DataType::Integer && (p.bits == 0 || p.bits > 64))
                raisePackedValues(std::to_string(k + 1), p.bits);
        }
        for (ParameterLayout& p : d_.parameters) {
            p.width = p.type == DataType::Integer ? static_cast<std::int32_t>(valueBytes(p.bits))
                      : p.type == DataType::Float ? 4
                                                  : 8;
            // Sums over every parameter of the file, not just the loaded ones, because each event
            // is stored whole.
            d_.eventSize += p.width;
        }
        dataBytes_ = multiplySaturated(d_.eventTotal, d_.eventSize);
        // Integers of a width that is not whole bytes are read in whole
        // bytes only when the segment was written that way.
        const bool wholeBytesFit = d_.dataEnd - d_.dataStart + 1 >= dataBytes_;
        // Suppose 1000 events hold two 10-bit values, taken as 2 bytes each: whole bytes need
        // 4000, so a segment of 2500 bytes must be packed and is refused.
        for (std::size_t k = 0; k < d_.parameters.size(); ++k) {
            const ParameterLayout& p = d_.parameters[k];
            if (p.type == DataType::Integer && p.bits % 8 != 0 && !wholeBytesFit)
                raisePackedValues(std::to_string(k + 1), p.bits);
        }
    }

    // The list is read from the value as written: a part with an inner
    // blank is no number, even though messages show the value without
    // blanks.
    void checkByteOrder(const std::string& byteOrder) {
        const auto order = byteOrderList(byteOrder);
        // Each distinct width is tested once, in rising order, so the message names the smallest
        // width the order does not fit.
        std::vector<std::int32_t> widths;
        for (const ParameterLayout& p : d_.parameters)
            widths.push_back(p.width);
        std::sort(widths.begin(), widths.end());
        widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
        for (const std::int32_t width : widths)
            if (!byteShifts(order, width))
                raiseByteOrderDoesNotFit(d_.byteOrderText, width);
        for (ParameterLayout& p : d_.parameters) {
            // Dereferencing without a test relies on the loop above having raised for every width
            // that has no shifts.
            p.shift = *byteShifts(order, p.width);
            // Both flags start true and are cleared by the first shift that disagrees. A one-byte
            // value keeps both, and a mixed order such as 3,4,1,2 ends with neither.
            p.littleEndian = p.bigEndian = true;
            for (std::int32_t k = 0; k < p.width; ++k) {
                p.littleEndian = p.littleEndian && p.shift[static_cast<std::size_t>(k)] == 8 * k;
                p.bigEndian = p.bigEndian && p.shift[static_cast<std::size_t>(k)] == 8 * (p.width - 1 - k);
            }
        }
    }

    void prepareChannels() {
        const auto loaded = static_cast<std::size_t>(d_.loadedParameters);
        std::int64_t offset = 0;
        // Offsets run over all parameters, and prepareMask compares the range with the width, so
        // the widths must be final by now.
        for (ParameterLayout& p : d_.parameters) {
            p.offset = offset;
            offset += p.width;
            prepareMask(p);
        }
        const bool oneByteIntegers =
            std::all_of(d_.parameters.begin(), d_.parameters.begin() + static_cast<std::ptrdiff_t>(loaded),
                        [](const ParameterLayout& p) {
                            return p.type == DataType::Integer && p.width == 1 && p.range <= 256;
                        });
        // A single loaded parameter that is wider, real or of a range above 256 moves them all to
        // 1024 channels. The count has to be settled before prepareDisplay, which scales integers
        // to it.
        d_.channelCount = oneByteIntegers ? 256 : 1024;
        for (std::size_t k = 0; k < loaded; ++k) {
            d_.bytesPerValue = std::max(d_.bytesPerValue, d_.parameters[k].width);
            prepareDisplay(d_.parameters[k], static_cast<std::int64_t>(k + 1), d_.channelCount, keywords_);
        }
    }

    const KeywordTable& keywords_;
    std::int64_t size_;
    // Set by checkPackedWidths and compared with the file size in run; it may be saturated.
    std::int64_t dataBytes_ = 0;
    // "$DATATYPE": the type of every parameter without one of its own.
    DataType fileType_ = DataType::Integer;
    Description d_;
};

} // namespace

std::optional<Header> describeHeader(std::string_view bytes, std::int64_t fileSize) {
    if (fileSize < kHeaderSize || bytes.size() < static_cast<std::size_t>(kHeaderSize))
        return std::nullopt;
    Header header;
    header.version.assign(bytes.substr(0, 6));
    if (header.version != "FCS2.0" && header.version != "FCS3.0" && header.version != "FCS3.1" &&
        header.version != "FCS3.2")
        return std::nullopt;
    // The fields start at byte 10 and take 8 characters each, so the sixth ends at byte 57, the
    // last of the header. DATA start, field 2, lies at bytes 26 to 33.
    for (std::int32_t k = 0; k < kFieldCount; ++k) {
        std::int64_t value = 0;
        for (const char c : bytes.substr(static_cast<std::size_t>(10 + 8 * k), 8)) {
            if (c == ' ')
                continue;
            if (c < '0' || c > '9')
                return std::nullopt;
            // Eight digits reach 99999999 at most, so the sum cannot overflow.
            value = value * 10 + (c - '0');
        }
        header.fields[static_cast<std::size_t>(k)] = value;
    }
    // The end is the index of the last byte, hence it must be below the file size. DATA offsets
    // are not judged here but in checkDataOffsets, where a bad one raises an error of its own.
    if (header.textStart() < kHeaderSize || header.textStart() >= header.textEnd() || header.textEnd() >= fileSize)
        return std::nullopt;
    return header;
}

// Answers quietly where Checks would raise, because splitText uses it to tell whether a delimiter
// rule read the text properly.
bool requiredKeywordsThere(const KeywordTable& keywords) {
    for (const char* key : {"$PAR", "$TOT", "$DATATYPE", "$BYTEORD"})
        if (!keywords.contains(key))
            return false;
    // The at calls here cannot throw, as the loop above has found these keys.
    const auto parameters = wholeNumber(keywords.at("$PAR"));
    if (!parameters)
        return false;
    const std::string fileType = upperAscii(withoutBlanks(keywords.at("$DATATYPE")));
    for (std::int64_t n = 1; n <= *parameters; ++n) {
        if (!keywords.contains(parameterKeyword(n, 'R')))
            return false;
        // Bits are needed for integers only: by the parameter's own type
        // when it names one (a type that is none needs no bits), else by
        // the file's.
        const auto own = keywords.find(parameterTypeKeyword(n));
        const std::string type = own == keywords.end() ? fileType : upperAscii(withoutBlanks(own->second));
        if (type == "I" && !keywords.contains(parameterKeyword(n, 'B')))
            return false;
    }
    return true;
}

Text splitText(std::string_view text, bool fcs20) {
    Text out;
    out.delimiter = text.empty() ? '\0' : text.front();
    const std::string_view body = text.empty() ? std::string_view() : text.substr(1);
    out.rule = fcs20 ? Doubled::EmptyValue : Doubled::Escape;
    addKeywords(body, out.delimiter, out.rule, out.keywords);
    // The other rule replaces the first reading only if it yields every required keyword. When
    // both fall short the version's own rule stands, so later errors describe that reading.
    if (!requiredKeywordsThere(out.keywords)) {
        const Doubled other = out.rule == Doubled::EmptyValue ? Doubled::Escape : Doubled::EmptyValue;
        KeywordTable retry;
        addKeywords(body, out.delimiter, other, retry);
        if (requiredKeywordsThere(retry)) {
            out.keywords = std::move(retry);
            // The rule that worked is kept, since addSupplementalText splits its text by the same
            // one.
            out.rule = other;
        }
    }
    return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> supplementalText(const Text& text, const Header& header,
                                                                      std::int64_t fileSize) {
    if (header.fcs20())
        return std::nullopt;
    const auto beginText = text.keywords.find("$BEGINSTEXT");
    const auto endText = text.keywords.find("$ENDSTEXT");
    if (beginText == text.keywords.end() || endText == text.keywords.end())
        return std::nullopt;
    const auto first = wholeNumber(beginText->second);
    const auto last = wholeNumber(endText->second);
    // Missing, unreadable or out-of-range offsets mean there is no supplemental text rather than
    // an error. Both offsets are inclusive, so the last must lie below the file size.
    if (!first || !last || *first < kHeaderSize || *first >= *last || *last >= fileSize ||
        (*first == header.textStart() && *last == header.textEnd()))
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{*first, *last};
}

void addSupplementalText(Text& text, std::string_view bytes) {
    // The leading delimiter is optional here; left in place, it would close an empty key and swap
    // keys with values from there on.
    if (!bytes.empty() && bytes.front() == text.delimiter)
        bytes.remove_prefix(1);
    addKeywords(bytes, text.delimiter, text.rule, text.keywords);
}

Description describe(const Header& header, const KeywordTable& keywords, std::int64_t fileSize) {
    return Checks(header, keywords, fileSize).run();
}

std::string parameterLine(const Description& description, std::size_t p, bool compensated, const std::string* rule) {
    // Parameters count from 1. A p of 0 wraps to a huge index, and at throws for it as for a p
    // past the end.
    const ParameterLayout& layout = description.parameters.at(p - 1);
    std::string line = "Parameter " + std::to_string(p);
    if (!layout.name.empty())
        line += " is " + layout.name;
    if (!layout.stain.empty())
        line += " (" + layout.stain + ")";
    if (compensated)
        line += ", compensated";
    return line + ": " + (rule != nullptr ? *rule : layout.ruleText);
}

void checkEventLimit(const Description& description) {
    // A file of exactly kMaxEvents events still passes.
    if (description.eventTotal > kMaxEvents)
        raiseTooManyEvents(description.eventTotal);
}

} // namespace orv::fcs
