#pragma once

// What the FCS standard (2.0, 3.0, 3.1, 3.2) says a file holds, worked out from
// its bytes alone: no file is opened and no store is touched, so every rule
// can be tried on plain strings. The decoder (fcs_standard.h) reads the
// values this description points at.
//
//   describeHeader   the 58 HEADER bytes and the file size: an FCS file or not
//   splitText        primary TEXT into keywords, by the version's rule for a
//                    doubled delimiter or, when that misses a required
//                    keyword, by the other rule
//   supplementalText where a valid supplemental TEXT lies; addSupplementalText
//                    adds the keywords the primary lacks
//   describe         the checks in their fixed order, the first failing one
//                    raised; otherwise the parameters (widths, byte order,
//                    masks, channel rules, names), the DATA range and the
//                    channels; a file of more than 20 parameters is checked
//                    whole and described for its first 20
//   checkEventLimit  the series run's refusal of more events than the store
//                    holds, apart so that a caller may read a longer file in
//                    blocks

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv::fcs {

constexpr std::int64_t kHeaderSize = 58;

// The exact product of a value and a channel count divided by a range needs
// more than 64 bits.
__extension__ typedef unsigned __int128 Wide;

struct Header {
    std::string version;
    // TEXT, DATA and ANALYSIS, first and last byte each.
    std::array<std::int64_t, 6> fields{};
    bool fcs20() const { return version == "FCS2.0"; }
    std::int64_t textStart() const { return fields[0]; }
    std::int64_t textEnd() const { return fields[1]; }
};

// The version and six offsets, each of eight characters that without their
// blanks are empty (0) or all digits, with TEXT inside the file; nothing
// when `bytes` (the first 58 bytes or fewer) are not such a header.
std::optional<Header> describeHeader(std::string_view bytes, std::int64_t fileSize);

// Keys trimmed of blanks and upper-cased; the first occurrence wins.
using KeywordTable = std::unordered_map<std::string, std::string>;

// FCS2.0 writes an empty value as a doubled delimiter; FCS3.x uses the
// doubled delimiter for a delimiter inside a value.
enum class Doubled { EmptyValue, Escape };

struct Text {
    KeywordTable keywords;
    char delimiter = '\0';
    Doubled rule = Doubled::Escape;
};

// Primary TEXT from its first byte (the delimiter, whatever it is) on.
Text splitText(std::string_view text, bool fcs20);

// True when "$PAR", "$TOT", "$DATATYPE", "$BYTEORD" and the range (and for
// integers the bits) of every parameter are there.
bool requiredKeywordsThere(const KeywordTable& keywords);

// First and last byte of the supplemental TEXT the primary names, when it is
// valid: FCS3.x, inside the file and not the primary TEXT itself.
std::optional<std::pair<std::int64_t, std::int64_t>> supplementalText(const Text& text, const Header& header,
                                                                      std::int64_t fileSize);
void addSupplementalText(Text& text, std::string_view bytes);

enum class DataType { Integer, Float, Double };

// How a parameter's values become channels.
enum class ChannelRule {
    Value,        // integers of a range within the channels, as they are
    ScaledLinear, // integers: value x channels / R in whole numbers
    Linear,       // floats: floor(value x 1024 / R)
    Amplified,    // floats whose "$PnE" says log-amplified: its decades and offset
    LogScale,     // wide linear values: four decades ending at R (log_scale.h)
};

struct ParameterLayout {
    // "$DATATYPE", or the parameter's own "$PnDATATYPE".
    DataType type = DataType::Integer;
    std::int32_t bits = 0;   // "$PnB" of integers
    std::int32_t width = 0;  // bytes a value
    std::int64_t offset = 0; // of its value within an event
    // Bit position of each byte of a value as it lies in the file.
    std::array<std::uint8_t, 8> shift{};
    bool littleEndian = false;
    bool bigEndian = false;
    std::string rangeText; // blanks removed
    double range = 0;
    ChannelRule rule = ChannelRule::Value;
    // Integers: the value masked first; ScaledLinear divides by the range
    // rounded up.
    std::uint64_t mask = ~std::uint64_t{0};
    Wide divisor = 1;
    // Amplified: "$PnE" f1,f2 with f2 of 0 read as 1.
    double decades = 0;
    double amplificationOffset = 1;
    // Linear floats of a range that is a power of two: x x 1024 / R is x
    // times this exact factor, with the same rounding.
    bool powerOfTwoRange = false;
    double factor = 0;
    // LogScale: R, the range rounded up for integers.
    double logRange = 0;
    // "$PnN" and "$PnS" as the log shows them; empty when missing or blank.
    std::string name;
    std::string stain;
    // The rule in the log's words, numbers as the file writes them.
    std::string ruleText;
};

struct Description {
    Header header;
    std::string byteOrderText; // blanks removed
    std::int32_t parameterTotal = 0;
    std::int32_t eventTotal = 0;
    // Every parameter of the file; the first loadedParameters are loaded.
    std::vector<ParameterLayout> parameters;
    std::int32_t loadedParameters = 0; // at most the store's 20
    // The DATA used, and the bytes of one event.
    std::int64_t dataStart = 0;
    std::int64_t dataEnd = 0;
    std::int64_t eventSize = 0;
    // Of the loaded parameters.
    std::int32_t channelCount = 1024;
    std::int32_t bytesPerValue = 0; // the widest value
    bool moreDataSets = false;      // "$NEXTDATA" above 0
    // The loaded parameters in the roles of forward and side scatter.
    std::int32_t forwardScatter = 1;
    std::int32_t sideScatter = 2;
};

// "Parameter <p> is <name> (<stain>): <rule>" for parameter p (from 1);
// "...(<stain>), compensated: <rule>" for one whose values were compensated.
// `rule`, when given, is the rule text the load chose in place of the
// parameter's own.
std::string parameterLine(const Description& description, std::size_t p, bool compensated = false,
                          const std::string* rule = nullptr);

// Runs the checks on the keywords in their fixed order and raises the
// first that fails; the event limit is left to checkEventLimit.
Description describe(const Header& header, const KeywordTable& keywords, std::int64_t fileSize);

// "Too many events" for a file of more events than the store holds.
void checkEventLimit(const Description& description);

} // namespace orv::fcs
