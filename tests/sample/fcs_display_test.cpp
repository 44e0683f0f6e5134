// How a loaded parameter is shown, from its keywords alone: no file, no
// checks. Every keyword here is one the display rules may ignore but never
// refuse.

#include "sample/fcs_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace orv::fcs {
namespace {

// Found by argument-dependent lookup because it sits in the namespace of the row types. The
// constraint limits it to types with a name member, so other types keep the framework's own
// printing.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct DisplayCase {
    std::string name;
    DataType type;
    std::int32_t width;
    // The text is used twice: as rangeText, and through std::stod as range. It must therefore
    // parse as a number, and it comes back in ruleText exactly as written, so "1e6" stays "1e6"
    // and does not become 1000000.
    std::string range; // "$P1R" without blanks
    KeywordTable keywords;
    ChannelRule rule;
    std::string ruleText;
};

class DisplayRules : public testing::TestWithParam<DisplayCase> {};

// The rows pin which keyword wins. $P1D naming Linear or Logarithmic outranks P1DISPLAY, which
// counts when $P1D says neither. A clock stays linear however large its range. With no keywords an
// integer is shown as it is at 1024, scaled at 4096 and logarithmic from just above, at 4096.5.
TEST_P(DisplayRules, ChooseTheRuleFromTheKeywords) {
    const DisplayCase& c = GetParam();
    ParameterLayout p;
    p.type = c.type;
    p.width = c.width;
    p.rangeText = c.range;
    p.range = std::stod(c.range);
    // The 1 is the parameter number and selects the $P1 and P1 keys, so rows that carry only $P2
    // keys must come out as if the table were empty. The 1024 is the channel count that appears in
    // the rule texts.
    prepareDisplay(p, 1, 1024, c.keywords);
    // Rule and text are both compared because Linear and ScaledLinear share one wording, "channel
    // = value x 1024 / range". The text alone could not tell them apart.
    EXPECT_EQ(p.rule, c.rule);
    EXPECT_EQ(p.ruleText, c.ruleText);
}

// Shared start of the LogScale texts; a row adds its range and the closing bracket. By this
// formula a value equal to the range lands on channel 1024, a tenth of it on 768, and a
// ten-thousandth on 0.
const std::string kLog = "channel = 1024 + 256 x log10(value / ";

// One row a line, so that a row reads as type, width, range, keywords, rule.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayRules,
    testing::Values(
        DisplayCase{"IntegerWithinTheChannels", DataType::Integer, 2, "1024", {}, ChannelRule::Value, "channel = value"},
        DisplayCase{"IntegerOfTwelveBitsIsScaled", DataType::Integer, 2, "4096", {}, ChannelRule::ScaledLinear,
                    "channel = value x 1024 / 4096"},
        DisplayCase{"IntegerRoundedUpAboveTwelveBitsIsWide", DataType::Integer, 2, "4096.5", {}, ChannelRule::LogScale,
                    kLog + "4096.5)"},
        DisplayCase{"IntegerWide", DataType::Integer, 4, "262144", {}, ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"IntegerWideAsksLinear", DataType::Integer, 4, "262144", {{"$P1D", "Linear,0,262144"}},
                    ChannelRule::ScaledLinear, "channel = value x 1024 / 262144"},
        DisplayCase{"IntegerWideAmplifiedStaysLinear", DataType::Integer, 4, "262144", {{"$P1E", "4,1"}},
                    ChannelRule::ScaledLinear, "channel = value x 1024 / 262144"},
        DisplayCase{"FloatLinear", DataType::Float, 4, "1024", {}, ChannelRule::Linear, "channel = value x 1024 / 1024"},
        DisplayCase{"FloatWide", DataType::Float, 4, "262144", {}, ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"FloatAmplified", DataType::Float, 4, "262144", {{"$P1E", " 4 , 0 "}}, ChannelRule::Amplified,
                    "channel = 1024 x log10(value / 1) / 4"},
        DisplayCase{"FloatAmplificationOfZeroDecadesIsNone", DataType::Float, 4, "262144", {{"$P1E", "0,0"}},
                    ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"DoubleLinearDisplayInLowerCase", DataType::Double, 8, "1e6", {{"$P1D", " linear "}},
                    ChannelRule::Linear, "channel = value x 1024 / 1e6"},
        DisplayCase{"LogarithmicDisplayOutranksAnOlderLinearAsk", DataType::Float, 4, "262144",
                    {{"$P1D", "Logarithmic,4,0.1"}, {"P1DISPLAY", "LIN"}}, ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"OlderLinearAskWhenTheDisplayKeywordSaysNeither", DataType::Float, 4, "262144",
                    {{"$P1D", "Other"}, {"P1DISPLAY", " lin "}}, ChannelRule::Linear, "channel = value x 1024 / 262144"},
        DisplayCase{"OlderLogAskKeepsTheLogScale", DataType::Float, 4, "262144", {{"P1DISPLAY", "LOG"}},
                    ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"AnotherParametersKeywordsCountForNothing", DataType::Float, 4, "262144",
                    {{"$P2D", "Linear"}, {"$P2E", "4,1"}}, ChannelRule::LogScale, kLog + "262144)"},
        // A clock stays linear: named Time in any letter case and with
        // blanks around it, or typed Time under another name.
        DisplayCase{"TimeIntegerIsLinear", DataType::Integer, 4, "1048576", {{"$P1N", "Time"}},
                    ChannelRule::ScaledLinear, "channel = value x 1024 / 1048576"},
        DisplayCase{"TimeInCapitalsIsLinear", DataType::Integer, 4, "67108864", {{"$P1N", "TIME"}},
                    ChannelRule::ScaledLinear, "channel = value x 1024 / 67108864"},
        DisplayCase{"TimeWithBlanksIsLinear", DataType::Float, 4, "65536", {{"$P1N", " time "}}, ChannelRule::Linear,
                    "channel = value x 1024 / 65536"},
        DisplayCase{"TimeMswIsNoClock", DataType::Integer, 4, "65536", {{"$P1N", "Time MSW"}}, ChannelRule::LogScale,
                    kLog + "65536)"},
        DisplayCase{"TypedTimeUnderAnotherName", DataType::Double, 8, "262144", {{"$P1N", "Clock"}, {"$P1TYPE", " Time"}},
                    ChannelRule::Linear, "channel = value x 1024 / 262144"},
        DisplayCase{"AnotherTypeKeepsTheLogScale", DataType::Float, 4, "262144",
                    {{"$P1N", "FSC-A"}, {"$P1TYPE", "Forward_Scatter"}}, ChannelRule::LogScale, kLog + "262144)"},
        DisplayCase{"AnotherParametersTimeCountsForNothing", DataType::Float, 4, "262144", {{"$P2N", "Time"}},
                    ChannelRule::LogScale, kLog + "262144)"}),
    [](const testing::TestParamInfo<DisplayCase>& row) { return row.param.name; });
// clang-format on

struct NameCase {
    std::string name;
    std::string text;
    std::string shown;
};

class ShownNames : public testing::TestWithParam<NameCase> {};

TEST_P(ShownNames, StayOneShortLine) { EXPECT_EQ(shownName(GetParam().text), GetParam().shown); }

// Trimming comes before the cut to 64 characters and is not repeated after it: 63 letters, a blank
// and a "y" keep the blank as the 64th character. A final line feed is shown as a question mark,
// not trimmed like a blank. The control byte literal is split after \x7f because the "c" would
// otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownNames,
    testing::Values(NameCase{"AsWritten", "FSC-A", "FSC-A"}, NameCase{"BlanksAroundGo", "  CD4 FITC  ", "CD4 FITC"},
                    NameCase{"ControlBytesShowAsQuestionMarks", std::string("a\tb\x7f") + "c\n", "a?b?c?"},
                    NameCase{"CutAfterTrimming", "  " + std::string(70, 'x'), std::string(64, 'x')},
                    NameCase{"BlankAtTheCutStays", std::string(63, 'x') + " y", std::string(63, 'x') + " "},
                    NameCase{"OnlyBlanksIsEmpty", "   ", ""}),
    [](const testing::TestParamInfo<NameCase>& row) { return row.param.name; });

TEST(DisplayNames, NameAndStainComeFromTheParametersOwnKeywords) {
    ParameterLayout p;
    p.width = 2;
    p.range = 1024;
    p.rangeText = "1024";
    // Parameter 3 takes its name and stain from $P3N and $P3S, with the blanks around the name
    // removed. The $P1N entry is there to show that another parameter's name is not picked up.
    prepareDisplay(p, 3, 1024, {{"$P3N", " SSC-A "}, {"$P3S", "CD8"}, {"$P1N", "FSC-A"}});
    EXPECT_EQ(p.name, "SSC-A");
    EXPECT_EQ(p.stain, "CD8");
    // The same p is used again on purpose. The table has nothing for parameter 2, so
    // prepareDisplay has to empty the name and stain left by the call before, not just skip them.
    prepareDisplay(p, 2, 1024, {{"$P3N", "SSC-A"}});
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.stain, "");
}

} // namespace
} // namespace orv::fcs
