#include "sample/fcs_display.h"

#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orv::fcs {

namespace {

// Values of more bits than this, stored linearly, crowd into the first few
// of 1024 linear channels; they are shown on a log scale.
constexpr double kWideRange = 4096;
// Names and stains are cut to this many bytes in the log.
constexpr std::size_t kShownNameLength = 64;
// A range this large maps every value of 64 bits times 1024 to channel 0.
constexpr double kHugeRange = 0x1p100;

const std::string* find(const KeywordTable& keywords, const std::string& key) {
    const auto at = keywords.find(key);
    return at == keywords.end() ? nullptr : &at->second;
}

std::string shownKeyword(const KeywordTable& keywords, std::int64_t n, char letter) {
    const std::string* value = find(keywords, parameterKeyword(n, letter));
    return value == nullptr ? std::string() : shownName(*value);
}

std::string logScaleText(const std::string& range) { return "channel = 1024 + 256 x log10(value / " + range + ")"; }

// Integers: a wide range that the file neither amplified nor asks to see
// linearly goes on the log scale, any other range above the channels is
// scaled down in whole numbers.
void prepareInteger(ParameterLayout& p, std::int64_t n, std::int32_t channels, const KeywordTable& keywords) {
    const double rounded = std::ceil(p.range);
    // A log-amplified integer keeps its linear rule: its values are already
    // on a log scale.
    const bool amplified = amplification(keywords, n).has_value();
    if (rounded > kWideRange && !amplified && !asksForLinear(keywords, n) && !isTimeParameter(keywords, n)) {
        p.rule = ChannelRule::LogScale;
        p.logRange = rounded;
        p.ruleText = logScaleText(p.rangeText);
    } else if (rounded > channels) {
        p.rule = ChannelRule::ScaledLinear;
        p.divisor = static_cast<Wide>(std::min(rounded, kHugeRange));
        p.ruleText = "channel = value x " + std::to_string(channels) + " / " + p.rangeText;
    } else {
        p.rule = ChannelRule::Value;
        p.ruleText = "channel = value";
    }
}

void prepareReal(ParameterLayout& p, std::int64_t n, const KeywordTable& keywords) {
    if (const std::optional<Amplification> amplified = amplification(keywords, n)) {
        p.rule = ChannelRule::Amplified;
        p.decades = amplified->decades;
        p.amplificationOffset = amplified->offset == 0 ? 1.0 : amplified->offset;
        p.ruleText = "channel = 1024 x log10(value / " +
                     (amplified->offset == 0 ? std::string("1") : amplified->offsetText) + ") / " +
                     amplified->decadesText;
    } else if (p.range > kWideRange && !asksForLinear(keywords, n) && !isTimeParameter(keywords, n)) {
        p.rule = ChannelRule::LogScale;
        p.logRange = p.range;
        p.ruleText = logScaleText(p.rangeText);
    } else {
        p.rule = ChannelRule::Linear;
        int exponent = 0;
        p.powerOfTwoRange =
            p.type == DataType::Float && std::frexp(p.range, &exponent) == 0.5 && exponent >= -20 && exponent <= 60;
        p.factor = p.powerOfTwoRange ? 1024.0 / p.range : 0;
        p.ruleText = "channel = value x 1024 / " + p.rangeText;
    }
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name as the log shows it, upper-cased: what the name route reads.
std::string upperName(const KeywordTable& keywords, std::int64_t n) {
    return upperAscii(shownKeyword(keywords, n, 'N'));
}

// A width belongs to a scatter detector but is no scatter signal: FCS 3.2
// gives it the type of its detector.
bool isWidth(const std::string& name) {
    for (const std::string_view end : {"-W", "_W", " W", "WIDTH"})
        if (name.ends_with(end))
            return true;
    return false;
}

// "FS" and "FSC" (or "SS", "SSC") at the start, followed by the end of the
// name or a character that is no letter: "FS Lin", "FSC-A", "FSC1", not
// "FSCW" or "FCS".
bool namesScatter(const std::string& name, std::string_view shortName, std::string_view longName) {
    for (const std::string_view start : {shortName, longName})
        if (name.starts_with(start) && (name.size() == start.size() || !isAsciiLetter(name[start.size()])))
            return true;
    return false;
}

// The lowest loaded parameter of the type, else of the name; 0 for none.
std::int32_t scatterParameter(const KeywordTable& keywords, std::int32_t loaded, std::string_view type,
                              std::string_view shortName, std::string_view longName) {
    for (std::int32_t p = 1; p <= loaded; ++p) {
        const std::string* value = find(keywords, parameterKeyword(p, 'T') + "YPE");
        if (value != nullptr && equalsIgnoringCase(withoutBlanks(*value), type) && !isWidth(upperName(keywords, p)))
            return p;
    }
    for (std::int32_t p = 1; p <= loaded; ++p) {
        const std::string name = upperName(keywords, p);
        if (namesScatter(name, shortName, longName) && !isWidth(name))
            return p;
    }
    return 0;
}

} // namespace

ScatterPair scatterPair(const KeywordTable& keywords, std::int32_t loaded) {
    const std::int32_t forward = scatterParameter(keywords, loaded, "Forward_Scatter", "FS", "FSC");
    const std::int32_t side = scatterParameter(keywords, loaded, "Side_Scatter", "SS", "SSC");
    if (forward == 0 || side == 0 || forward == side)
        return {};
    return {forward, side};
}

void prepareMask(ParameterLayout& p) {
    p.mask = ~std::uint64_t{0};
    if (p.type != DataType::Integer)
        return;
    const double rounded = std::ceil(p.range);
    if (rounded >= 2) {
        std::int32_t bits = 0;
        while (bits < 64 && std::ldexp(1.0, bits) < rounded)
            ++bits;
        if (bits < 8 * p.width)
            p.mask = (std::uint64_t{1} << bits) - 1;
    }
}

std::optional<Amplification> amplification(const KeywordTable& keywords, std::int64_t n) {
    const std::string* value = find(keywords, parameterKeyword(n, 'E'));
    if (value == nullptr)
        return std::nullopt;
    const std::string parts = withoutBlanks(*value);
    const auto comma = parts.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    Amplification a;
    a.decadesText = parts.substr(0, comma);
    a.offsetText = parts.substr(comma + 1);
    const auto f1 = decimalNumber(a.decadesText);
    const auto f2 = decimalNumber(a.offsetText);
    if (!f1 || !f2 || *f1 <= 0)
        return std::nullopt;
    a.decades = *f1;
    a.offset = *f2;
    return a;
}

bool asksForLinear(const KeywordTable& keywords, std::int64_t n) {
    if (const std::string* display = find(keywords, parameterKeyword(n, 'D'))) {
        const std::string scale = withoutBlanks(std::string_view(*display).substr(0, display->find(',')));
        if (equalsIgnoringCase(scale, "Linear"))
            return true;
        if (equalsIgnoringCase(scale, "Logarithmic"))
            return false;
    }
    // Appended a piece at a time: GCC 12 at -O3 warns falsely about
    // "P" + std::string.
    std::string key = "P";
    key += std::to_string(n);
    key += "DISPLAY";
    const std::string* display = find(keywords, key);
    return display != nullptr && equalsIgnoringCase(withoutBlanks(*display), "LIN");
}

std::string shownName(std::string_view text) {
    std::string shown(trimBlanks(text).substr(0, kShownNameLength));
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return shown;
}

bool isTimeParameter(const KeywordTable& keywords, std::int64_t n) {
    for (const char* letters : {"N", "TYPE"}) {
        std::string key = "$P";
        key += std::to_string(n);
        key += letters;
        const std::string* value = find(keywords, key);
        if (value != nullptr && equalsIgnoringCase(trimBlanks(*value), "Time"))
            return true;
    }
    return false;
}

void prepareDisplay(ParameterLayout& p, std::int64_t n, std::int32_t channels, const KeywordTable& keywords) {
    p.name = shownKeyword(keywords, n, 'N');
    p.stain = shownKeyword(keywords, n, 'S');
    if (p.type == DataType::Integer)
        prepareInteger(p, n, channels, keywords);
    else
        prepareReal(p, n, keywords);
}

} // namespace orv::fcs
