#include "sample/fcs_standard.h"

#include "base/input_file.h"
#include "base/run_error.h"
#include "sample/fcs_keyword_text.h"
#include "text/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv {

namespace {

// The exact product of a value and a channel count divided by a range needs
// more than 64 bits.
__extension__ typedef unsigned __int128 Wide;

constexpr std::int64_t kHeaderSize = 58;
constexpr std::int32_t kFieldCount = 6;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
// A range this large maps every value of 64 bits times 1024 to channel 0.
constexpr double kHugeRange = 0x1p100;

using Keywords = std::unordered_map<std::string, std::string>;

struct Header {
    std::string version;
    std::array<std::int64_t, kFieldCount> fields{};
    bool v2 = false;
};

// The fixed part: the version and six offsets, each of eight characters that
// without their blanks are empty (0) or all digits, and TEXT inside the file.
std::optional<Header> readHeader(InputFile& file, std::int64_t size) {
    if (size < kHeaderSize)
        return std::nullopt;
    char bytes[kHeaderSize];
    if (file.readAt(0, bytes, sizeof bytes) != sizeof bytes)
        return std::nullopt;
    Header header;
    header.version.assign(bytes, 6);
    if (header.version != "FCS2.0" && header.version != "FCS3.0" && header.version != "FCS3.1")
        return std::nullopt;
    header.v2 = header.version == "FCS2.0";
    for (std::int32_t k = 0; k < kFieldCount; ++k) {
        std::int64_t value = 0;
        for (const char c : std::string_view(bytes + 10 + 8 * k, 8)) {
            if (c == ' ')
                continue;
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        header.fields[static_cast<std::size_t>(k)] = value;
    }
    const std::int64_t textStart = header.fields[0];
    const std::int64_t textEnd = header.fields[1];
    if (textStart < kHeaderSize || textStart >= textEnd || textEnd >= size)
        return std::nullopt;
    return header;
}

std::string readSegment(InputFile& file, std::int64_t first, std::int64_t last) {
    std::string bytes(static_cast<std::size_t>(last - first + 1), '\0');
    bytes.resize(file.readAt(first, bytes.data(), bytes.size()));
    return bytes;
}

// FCS2.0 writes an empty value as a doubled delimiter; FCS3.x uses the
// doubled delimiter for a delimiter inside a value.
enum class Doubled { EmptyValue, Escape };

// Splits keyword text (after its leading delimiter) into key and value
// pairs; a key already known keeps its first value.
void addKeywords(std::string_view text, char delimiter, Doubled rule, Keywords& keywords) {
    std::string key;
    std::string piece;
    bool haveKey = false;
    auto finish = [&] {
        if (!haveKey) {
            const auto first = piece.find_first_not_of(' ');
            key = first == std::string::npos
                      ? std::string()
                      : fcs::upperAscii(std::string_view(piece).substr(first, piece.find_last_not_of(' ') - first + 1));
            haveKey = true;
        } else {
            keywords.try_emplace(key, piece);
            haveKey = false;
        }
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
    // A last piece the file did not close still counts, unless it is only
    // the padding that often follows TEXT.
    if (piece.find_first_not_of(std::string_view(" \0\r\n", 4)) != std::string::npos)
        finish();
}

std::string parameterKeyword(std::int64_t n, char letter) { return "$P" + std::to_string(n) + letter; }

bool requiredKeywordsThere(const Keywords& keywords) {
    for (const char* key : {"$PAR", "$TOT", "$DATATYPE", "$BYTEORD"})
        if (!keywords.contains(key))
            return false;
    const auto parameters = fcs::wholeNumber(keywords.at("$PAR"));
    if (!parameters)
        return false;
    const bool integers = fcs::upperAscii(fcs::withoutBlanks(keywords.at("$DATATYPE"))) == "I";
    for (std::int64_t n = 1; n <= *parameters; ++n) {
        if (!keywords.contains(parameterKeyword(n, 'R')))
            return false;
        if (integers && !keywords.contains(parameterKeyword(n, 'B')))
            return false;
    }
    return true;
}

// An unsigned decimal number: digits with at most one ".", then optionally
// "E" or "e", a sign and digits; finite. Blanks do not count.
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    bool exponentNegative = false;
    if (i < text.size()) {
        if (text[i] != 'E' && text[i] != 'e')
            return std::nullopt;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        if (i == text.size())
            return std::nullopt;
        for (; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return exponentNegative ? std::optional<double>(0.0) : std::nullopt;
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::int64_t multiplySaturated(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

struct Parameter {
    std::int32_t bits = 0;  // $PnB for integers
    std::int32_t width = 0; // bytes a value
    std::array<std::uint8_t, 8> shift{};
    bool littleEndian = false;
    bool bigEndian = false;
    std::string rangeText;
    double range = 0;
    // Integers.
    std::uint64_t mask = ~std::uint64_t{0};
    bool scaled = false;
    Wide divisor = 1;
    // Floats.
    bool logarithmic = false;
    double decades = 0;
    double offset = 1;
    // A float's channel for a range that is a power of two: x x 1024 / R is
    // then x times an exact factor, with the same rounding.
    bool powerOfTwoRange = false;
    double factor = 0;
};

// The $BYTEORD list as numbers; nothing when a part is not a whole number.
std::optional<std::vector<std::int32_t>> byteOrderList(const std::string& list) {
    std::vector<std::int32_t> order;
    for (std::size_t from = 0;;) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const auto number = fcs::wholeNumber(std::string_view(list).substr(from, comma - from));
        if (!number)
            return std::nullopt;
        order.push_back(*number);
        if (comma == list.size())
            return order;
        from = comma + 1;
    }
}

// Bit positions of the bytes of a value of `width` bytes as they lie in the
// file: 1,2,...,k is least significant first and k,...,2,1 most significant
// first at any width; any other order describes values of its own length.
std::optional<std::array<std::uint8_t, 8>> byteShifts(const std::optional<std::vector<std::int32_t>>& order,
                                                      std::int32_t width) {
    if (!order)
        return std::nullopt;
    const auto k = static_cast<std::int32_t>(order->size());
    bool ascending = true;
    bool descending = true;
    for (std::int32_t i = 0; i < k; ++i) {
        ascending = ascending && (*order)[static_cast<std::size_t>(i)] == i + 1;
        descending = descending && (*order)[static_cast<std::size_t>(i)] == k - i;
    }
    std::array<std::uint8_t, 8> shift{};
    // Widths are 1 to 8 bytes; the bound also tells the optimiser so.
    const std::int32_t bytes = std::min<std::int32_t>(width, static_cast<std::int32_t>(shift.size()));
    for (std::int32_t i = 0; i < bytes; ++i) {
        if (ascending)
            shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 * i);
        else if (descending)
            shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(8 * (width - 1 - i));
    }
    if (ascending || descending)
        return shift;
    if (k != width)
        return std::nullopt;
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

// floor(channel) clamped to 32 bits; not-a-number and infinity give -1.
// (floor itself is a library call on this target; the truncation below is
// the same for every value in range.)
std::int32_t floorToChannel(double channel) {
    if (channel >= -2147483648.0 && channel < 2147483647.0) {
        auto whole = static_cast<std::int64_t>(channel);
        if (static_cast<double>(whole) > channel)
            --whole;
        return static_cast<std::int32_t>(whole);
    }
    if (std::isnan(channel) || std::isinf(channel))
        return -1;
    return channel > 0 ? kInt32Max : kInt32Min;
}

enum class DataType { Integer, Float, Double };

// The bytes of one value as an unsigned number, in the file's byte order.
inline std::uint64_t assemble(const Parameter& p, const unsigned char* in) {
    if (p.littleEndian && p.width == 4)
        return std::uint64_t{in[0]} | std::uint64_t{in[1]} << 8 | std::uint64_t{in[2]} << 16 |
               std::uint64_t{in[3]} << 24;
    if (p.littleEndian && p.width == 2)
        return std::uint64_t{in[0]} | std::uint64_t{in[1]} << 8;
    if (p.bigEndian && p.width == 2)
        return std::uint64_t{in[0]} << 8 | std::uint64_t{in[1]};
    std::uint64_t raw = 0;
    for (std::int32_t k = 0; k < p.width; ++k)
        raw |= std::uint64_t{in[k]} << p.shift[static_cast<std::size_t>(k)];
    return raw;
}

// One value's channel; the data type is a template argument so that the
// loop over a block of events carries no test of it.
template <DataType kType>
std::int32_t channelOf(const Parameter& p, const unsigned char* in, std::int32_t channels) {
    std::uint64_t raw = assemble(p, in);
    if constexpr (kType == DataType::Integer) {
        raw &= p.mask;
        if (p.scaled)
            raw = static_cast<std::uint64_t>(Wide{raw} * static_cast<Wide>(channels) / p.divisor);
        return raw > static_cast<std::uint64_t>(kInt32Max) ? kInt32Max : static_cast<std::int32_t>(raw);
    } else {
        double x = 0;
        if constexpr (kType == DataType::Float) {
            float f = 0;
            const auto word = static_cast<std::uint32_t>(raw);
            std::memcpy(&f, &word, sizeof f);
            x = f;
        } else {
            std::memcpy(&x, &raw, sizeof x);
        }
        if (p.logarithmic) {
            if (x <= 0)
                return -1;
            return floorToChannel(1024.0 * std::log10(x / p.offset) / p.decades);
        }
        if (p.powerOfTwoRange)
            return floorToChannel(x * p.factor);
        return floorToChannel(x * 1024.0 / p.range);
    }
}

// Events first .. first + count - 1 from `in` into the store; gives how many
// values lie outside the channels.
template <DataType kType>
std::int64_t decodeBlock(TSampleStore& store, const std::vector<Parameter>& parameters, const unsigned char* in,
                         std::int32_t first, std::int32_t count, std::int32_t channels) {
    std::int64_t outside = 0;
    const auto limit = static_cast<std::uint32_t>(channels);
    if constexpr (kType == DataType::Float) {
        // What most instruments write today: little-endian floats on a
        // linear power-of-two range, in a loop without a test per value.
        const bool plain = std::all_of(parameters.begin(), parameters.end(), [](const Parameter& p) {
            return p.littleEndian && !p.logarithmic && p.powerOfTwoRange;
        });
        if (plain && std::endian::native == std::endian::little) {
            // One parameter at a time, so that the store is written in
            // order rather than across twenty rows at once.
            const std::size_t stride = 4 * parameters.size();
            for (std::size_t p = 0; p < parameters.size(); ++p) {
                const double factor = parameters[p].factor;
                const unsigned char* from = in + 4 * p;
                std::int32_t* to = store.events[p];
                for (std::int32_t e = first; e < first + count; ++e, from += stride) {
                    float x = 0;
                    std::memcpy(&x, from, sizeof x);
                    const std::int32_t value = floorToChannel(static_cast<double>(x) * factor);
                    outside += static_cast<std::uint32_t>(value) >= limit ? 1 : 0;
                    to[e] = value;
                }
            }
            return outside;
        }
    }
    for (std::int32_t e = first; e < first + count; ++e) {
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            const Parameter& parameter = parameters[p];
            const std::int32_t value = channelOf<kType>(parameter, in, channels);
            in += parameter.width;
            outside += static_cast<std::uint32_t>(value) >= limit ? 1 : 0;
            store.events[p][e] = value;
        }
    }
    return outside;
}

std::string bitsText(const std::vector<Parameter>& parameters) {
    std::vector<std::int32_t> widths;
    for (const Parameter& p : parameters)
        widths.push_back(p.width);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    std::string text;
    for (const std::int32_t w : widths) {
        if (!text.empty())
            text += '/';
        text += std::to_string(8 * w);
    }
    return text;
}

bool positiveDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0') != std::string::npos;
}

class StandardReading {
public:
    StandardReading(TSampleStore& store, InputFile& file, std::int64_t size, Header header, LogSink& log,
                    EventLimit limit)
        : store_(store), file_(file), size_(size), header_(std::move(header)), log_(log), limit_(limit) {}

    void run() {
        readKeywords();
        check();
        load();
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
        const auto number = fcs::wholeNumber(value);
        if (!number)
            raiseKeywordNotANumber(key, value);
        return *number;
    }

    void readKeywords() {
        const std::string text = readSegment(file_, header_.fields[0], header_.fields[1]);
        const char delimiter = text.empty() ? '\0' : text.front();
        const std::string_view body = text.empty() ? std::string_view() : std::string_view(text).substr(1);
        Doubled rule = header_.v2 ? Doubled::EmptyValue : Doubled::Escape;
        addKeywords(body, delimiter, rule, keywords_);
        if (!requiredKeywordsThere(keywords_)) {
            const Doubled other = rule == Doubled::EmptyValue ? Doubled::Escape : Doubled::EmptyValue;
            Keywords retry;
            addKeywords(body, delimiter, other, retry);
            if (requiredKeywordsThere(retry)) {
                keywords_ = std::move(retry);
                rule = other;
            }
        }
        if (header_.v2)
            return;
        // Supplemental TEXT only adds keywords the primary lacks.
        const std::string* beginText = find("$BEGINSTEXT");
        const std::string* endText = find("$ENDSTEXT");
        if (beginText == nullptr || endText == nullptr)
            return;
        const auto first = fcs::wholeNumber(*beginText);
        const auto last = fcs::wholeNumber(*endText);
        if (!first || !last || *first < kHeaderSize || *first >= *last || *last >= size_ ||
            (*first == header_.fields[0] && *last == header_.fields[1]))
            return;
        const std::string supplement = readSegment(file_, *first, *last);
        std::string_view rest = supplement;
        if (!rest.empty() && rest.front() == delimiter)
            rest.remove_prefix(1);
        addKeywords(rest, delimiter, rule, keywords_);
    }

    void check() {
        if (const std::string* mode = find("$MODE")) {
            const std::string m = fcs::upperAscii(fcs::withoutBlanks(*mode));
            if (m != "L")
                raiseNotListMode(m);
        }
        parameterTotal_ = requiredWhole("$PAR");
        eventTotal_ = requiredWhole("$TOT");
        const std::string typeText = fcs::upperAscii(fcs::withoutBlanks(required("$DATATYPE")));
        byteOrderText_ = fcs::withoutBlanks(required("$BYTEORD"));
        if (typeText == "I")
            type_ = DataType::Integer;
        else if (typeText == "F")
            type_ = DataType::Float;
        else if (typeText == "D")
            type_ = DataType::Double;
        else
            raiseDataTypeNotLoadable(typeText);
        typeText_ = typeText;

        for (std::int64_t n = 1; n <= parameterTotal_; ++n) {
            Parameter p;
            const std::string rangeKey = parameterKeyword(n, 'R');
            const std::string& range = required(rangeKey);
            p.rangeText = fcs::withoutBlanks(range);
            const auto rangeValue = decimalNumber(p.rangeText);
            if (!rangeValue)
                raiseKeywordNotANumber(rangeKey, range);
            p.range = *rangeValue;
            if (type_ == DataType::Integer)
                p.bits = requiredWhole(parameterKeyword(n, 'B'));
            parameters_.push_back(std::move(p));
        }

        dataStart_ = header_.fields[2];
        dataEnd_ = header_.fields[3];
        if (!header_.v2 && dataStart_ == 0 && dataEnd_ == 0) {
            dataStart_ = requiredWhole("$BEGINDATA");
            dataEnd_ = requiredWhole("$ENDDATA");
        }
        if (dataStart_ < kHeaderSize)
            raiseDataInsideHeader(dataStart_);

        if (type_ == DataType::Integer) {
            for (std::size_t k = 0; k < parameters_.size(); ++k)
                if (parameters_[k].bits == 0 || parameters_[k].bits > 64)
                    raisePackedValues(std::to_string(k + 1), parameters_[k].bits);
        }
        std::int64_t eventSize = 0;
        for (Parameter& p : parameters_) {
            p.width = type_ == DataType::Integer ? (p.bits + 7) / 8 : type_ == DataType::Float ? 4 : 8;
            eventSize += p.width;
        }
        eventSize_ = eventSize;
        const std::int64_t dataBytes = multiplySaturated(eventTotal_, eventSize);
        if (type_ == DataType::Integer) {
            // Values of a width that is not whole bytes are read in whole
            // bytes only when the segment was written that way.
            const bool wholeBytesFit = dataEnd_ - dataStart_ + 1 >= dataBytes;
            for (std::size_t k = 0; k < parameters_.size(); ++k)
                if (parameters_[k].bits % 8 != 0 && !wholeBytesFit)
                    raisePackedValues(std::to_string(k + 1), parameters_[k].bits);
        }

        const auto order = byteOrderList(byteOrderText_);
        std::vector<std::int32_t> widths;
        for (const Parameter& p : parameters_)
            widths.push_back(p.width);
        std::sort(widths.begin(), widths.end());
        widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
        for (const std::int32_t width : widths)
            if (!byteShifts(order, width))
                raiseByteOrderDoesNotFit(byteOrderText_, width);
        for (Parameter& p : parameters_) {
            p.shift = *byteShifts(order, p.width);
            p.littleEndian = p.bigEndian = true;
            for (std::int32_t k = 0; k < p.width; ++k) {
                p.littleEndian = p.littleEndian && p.shift[static_cast<std::size_t>(k)] == 8 * k;
                p.bigEndian = p.bigEndian && p.shift[static_cast<std::size_t>(k)] == 8 * (p.width - 1 - k);
            }
        }

        if (dataBytes > size_ - dataStart_)
            raiseDataTooShort(eventTotal_, dataBytes, dataStart_, size_);
        if (eventTotal_ == 0)
            raiseNoEvents();
        if (parameterTotal_ == 0)
            raiseNoParameters();
        if (parameterTotal_ > kMaxParameters)
            raiseTooManyParameters(parameterTotal_);
        if (eventTotal_ > kMaxEvents && limit_ == EventLimit::Refuse)
            raiseTooManyEvents(eventTotal_);
    }

    void prepareChannels() {
        const bool oneByteIntegers = type_ == DataType::Integer &&
                                     std::all_of(parameters_.begin(), parameters_.end(),
                                                 [](const Parameter& p) { return p.width == 1 && p.range <= 256; });
        channels_ = oneByteIntegers ? 256 : 1024;
        for (std::size_t k = 0; k < parameters_.size(); ++k) {
            Parameter& p = parameters_[k];
            const std::string number = std::to_string(k + 1);
            if (type_ == DataType::Integer) {
                const double rounded = std::ceil(p.range);
                if (rounded >= 2) {
                    std::int32_t bits = 0;
                    while (bits < 64 && std::ldexp(1.0, bits) < rounded)
                        ++bits;
                    if (bits < 8 * p.width)
                        p.mask = (std::uint64_t{1} << bits) - 1;
                }
                if (rounded > channels_) {
                    p.scaled = true;
                    p.divisor = static_cast<Wide>(std::min(rounded, kHugeRange));
                    scaleLines_.push_back("Parameter " + number + " scaled: channel = value x " +
                                          std::to_string(channels_) + " / " + p.rangeText);
                }
                continue;
            }
            if (const std::string* amplification = find(parameterKeyword(static_cast<std::int64_t>(k + 1), 'E'))) {
                const std::string parts = fcs::withoutBlanks(*amplification);
                const auto comma = parts.find(',');
                if (comma != std::string::npos) {
                    const std::string decades = parts.substr(0, comma);
                    const std::string offset = parts.substr(comma + 1);
                    const auto f1 = decimalNumber(decades);
                    const auto f2 = decimalNumber(offset);
                    if (f1 && f2 && *f1 > 0) {
                        p.logarithmic = true;
                        p.decades = *f1;
                        p.offset = *f2 == 0 ? 1.0 : *f2;
                        scaleLines_.push_back("Parameter " + number + " scaled: channel = 1024 x log10(value / " +
                                              (*f2 == 0 ? std::string("1") : offset) + ") / " + decades);
                        continue;
                    }
                }
            }
            int exponent = 0;
            p.powerOfTwoRange =
                type_ == DataType::Float && std::frexp(p.range, &exponent) == 0.5 && exponent >= -20 && exponent <= 60;
            p.factor = p.powerOfTwoRange ? 1024.0 / p.range : 0;
            if (p.range != 1024)
                scaleLines_.push_back("Parameter " + number + " scaled: channel = value x 1024 / " + p.rangeText);
        }
    }

    void load() {
        prepareChannels();
        const std::int32_t events = std::min(eventTotal_, kMaxEvents);
        const std::int32_t parameters = parameterTotal_;
        const auto eventBytes = static_cast<std::size_t>(eventSize_);
        const std::size_t eventsPerBlock = std::max<std::size_t>(1, kBlockSize / eventBytes);
        std::array<unsigned char, kBlockSize> buffer;
        std::int64_t outside = 0;
        for (std::int32_t first = 0; first < events;) {
            const auto count = static_cast<std::int32_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(eventsPerBlock), events - first));
            const std::size_t want = static_cast<std::size_t>(count) * eventBytes;
            if (file_.readAt(dataStart_ + std::int64_t{first} * eventSize_, buffer.data(), want) != want)
                raiseReadBeyondEnd();
            switch (type_) {
            case DataType::Integer:
                outside += decodeBlock<DataType::Integer>(store_, parameters_, buffer.data(), first, count, channels_);
                break;
            case DataType::Float:
                outside += decodeBlock<DataType::Float>(store_, parameters_, buffer.data(), first, count, channels_);
                break;
            case DataType::Double:
                outside += decodeBlock<DataType::Double>(store_, parameters_, buffer.data(), first, count, channels_);
                break;
            }
            first += count;
        }

        std::int32_t widest = 0;
        for (const Parameter& p : parameters_)
            widest = std::max(widest, p.width);
        store_.textStart = static_cast<std::int32_t>(header_.fields[0]);
        store_.textEnd = static_cast<std::int32_t>(header_.fields[1]);
        store_.dataStart = static_cast<std::int32_t>(dataStart_);
        store_.dataEnd = static_cast<std::int32_t>(dataEnd_);
        store_.analysisStart = static_cast<std::int32_t>(header_.fields[4]);
        store_.analysisEnd = static_cast<std::int32_t>(header_.fields[5]);
        store_.eventCount = events;
        store_.modeNotList = false;
        store_.parameterCount = parameters;
        store_.bytesPerValue = widest;
        store_.channelCount = channels_;

        log_.appendLine(header_.version + ", " + std::to_string(eventTotal_) + " events, " +
                        std::to_string(parameterTotal_) + " parameters, " + typeText_ + " " + bitsText(parameters_) +
                        " bits, byte order " + byteOrderText_);
        log_.appendLine("Data Byte Size is " + fmtInt(store_.bytesPerValue));
        log_.appendLine("Channel Size is " + fmtInt(store_.channelCount));
        log_.appendLine("Number of Parameters is " + fmtInt(store_.parameterCount));
        if (eventTotal_ > kMaxEvents)
            log_.appendLine("Only events 1 to " + std::to_string(kMaxEvents) + " of " + std::to_string(eventTotal_) +
                            " are loaded");
        if (const std::string* next = find("$NEXTDATA"); next != nullptr && positiveDigits(fcs::withoutBlanks(*next)))
            log_.appendLine("Only the first data set is loaded");
        for (const std::string& line : scaleLines_)
            log_.appendLine(line);
        if (outside > 0)
            log_.appendLine(std::to_string(outside) + " values lie outside channels 0 to " +
                            std::to_string(channels_ - 1));
    }

    TSampleStore& store_;
    InputFile& file_;
    std::int64_t size_;
    Header header_;
    LogSink& log_;
    EventLimit limit_;
    Keywords keywords_;
    std::int32_t parameterTotal_ = 0;
    std::int32_t eventTotal_ = 0;
    DataType type_ = DataType::Integer;
    std::string typeText_;
    std::string byteOrderText_;
    std::vector<Parameter> parameters_;
    std::int64_t dataStart_ = 0;
    std::int64_t dataEnd_ = 0;
    std::int64_t eventSize_ = 0;
    std::int32_t channels_ = 1024;
    std::vector<std::string> scaleLines_;
};

} // namespace

bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit) {
    InputFile file(fileName);
    const std::int64_t size = file.size();
    std::optional<Header> header = readHeader(file, size);
    if (!header)
        return false;
    log.appendLine("Standard reading used (" + simpleMessage + ")");
    StandardReading(store, file, size, std::move(*header), log, limit).run();
    return true;
}

} // namespace orv
