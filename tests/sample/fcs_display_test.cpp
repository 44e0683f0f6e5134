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

// Found by argument-dependent lookup, since the row types live in the same namespace. The
// constraint keeps it to types with a name member; without it, printing a type of this namespace
// that has none would pick this template and fail to compile in its body.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Rows are filled by position, so a field moved or inserted here shifts the meaning of the values
// in the table below.
struct DisplayCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    DataType type;
    std::int32_t width;
    // Kept as text because the rule's wording repeats it as written: "1e6" is shown as 1e6, not as
    // 1000000.
    std::string range; // "$P1R" without blanks
    // An empty table leaves the choice to type and range alone. Otherwise "$P1D" goes before
    // "P1DISPLAY", which counts once "$P1D" is absent or names neither scale. Words match in any
    // letter case and with blanks around them.
    KeywordTable keywords;
    // For integers without keywords, a range of 1024 gives Value, 4096 gives ScaledLinear and
    // 4096.5 already gives LogScale. A float is Linear at 1024 and LogScale at 262144. A linear
    // ask or a clock turns the wide ones linear; a "$P1E" with decades makes a float Amplified but
    // an integer ScaledLinear.
    ChannelRule rule;
    std::string ruleText;
};

class DisplayRules : public testing::TestWithParam<DisplayCase> {};

// The layout is built by hand and prepareDisplay fills in the rule and its text. It is called for
// parameter 1 and 1024 channels, so a row's "$P2..." keywords must change nothing.
TEST_P(DisplayRules, ChooseTheRuleFromTheKeywords) {
    const DisplayCase& c = GetParam();
    ParameterLayout p;
    p.type = c.type;
    p.width = c.width;
    p.rangeText = c.range;
    // std::stod throws on text that does not start with a number, so each row needs a numeric
    // range. Number and text are set together because the rule is chosen by size and worded from
    // the text.
    p.range = std::stod(c.range);
    prepareDisplay(p, 1, 1024, c.keywords);
    EXPECT_EQ(p.rule, c.rule);
    // The wording is compared in full. For "$P1E" of " 4 , 0 " it reads log10(value / 1) / 4: the
    // offset 0 is taken as 1, and a value of 100 lands on channel 1024 x 2 / 4 = 512.
    EXPECT_EQ(p.ruleText, c.ruleText);
}

// The part that the log scale rows share; each adds its range text and the closing bracket. A
// value equal to the range gives log10(1) = 0 and so channel 1024, and each decade below takes off
// 256: with a range of 262144, the value 26.2144 is four decades down, at channel 0.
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

// The rows fix the order of the steps: blanks around the name go first, then the rest is cut to 64
// characters, with no second trim after the cut.
TEST_P(ShownNames, StayOneShortLine) { EXPECT_EQ(shownName(GetParam().text), GetParam().shown); }

// Two blanks and 70 x give 64 x, not 62. With 63 x, a blank and a y, the cut falls behind the
// blank, which stays. A closing newline is no blank to trim but a control byte, shown as a
// question mark. The literal is split after \x7f because the c would otherwise be read as one more
// hex digit.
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
    // Number 3 selects "$P3N" and "$P3S"; the name of parameter 1 is there to show that it is not
    // picked up.
    prepareDisplay(p, 3, 1024, {{"$P3N", " SSC-A "}, {"$P3S", "CD8"}, {"$P1N", "FSC-A"}});
    EXPECT_EQ(p.name, "SSC-A");
    EXPECT_EQ(p.stain, "CD8");
    // The same layout is used again on purpose: with no keywords for parameter 2, the name and
    // stain of the first call must be emptied, not left standing.
    prepareDisplay(p, 2, 1024, {{"$P3N", "SSC-A"}});
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.stain, "");
}

// Which names instruments give their scatter signals. Each name is tried
// at parameter 3 of a file whose parameter 1 is a clock and whose parameter
// 2 is the other scatter: a forward scatter gives the pair (3, 2), a side
// scatter (2, 3), anything else leaves the roles to 1 and 2.
enum class Role { Forward, Side, Neither };

struct ScatterNameCase {
    std::string name;
    std::string value;
    Role role;
};

class ScatterNames : public testing::TestWithParam<ScatterNameCase> {};

// A name is tried beside a forward and beside a side scatter, because a pair needs both roles.
// "FSC-H" next to "SSC-A" gives (3, 2), but next to "FSC-A" there is no side scatter and the
// default stays.
TEST_P(ScatterNames, TakeTheirRoleOrNone) {
    const ScatterNameCase& c = GetParam();
    for (const Role other : {Role::Forward, Role::Side}) {
        const KeywordTable keywords{
            {"$P1N", "Time"}, {"$P2N", other == Role::Forward ? "FSC-A" : "SSC-A"}, {"$P3N", c.value}};
        // The 3 is the number of loaded parameters, so the name under test is the last one that
        // can be found.
        const ScatterPair pair = scatterPair(keywords, 3);
        if (c.role == Role::Forward && other == Role::Side) {
            EXPECT_EQ(pair.forward, 3);
            EXPECT_EQ(pair.side, 2);
        } else if (c.role == Role::Side && other == Role::Forward) {
            EXPECT_EQ(pair.forward, 2);
            EXPECT_EQ(pair.side, 3);
        } else {
            // The numbers are printed because isDefault alone would not tell which pair was found.
            EXPECT_TRUE(pair.isDefault()) << pair.forward << "," << pair.side;
        }
    }
}

// FS, FSC, SS or SSC must be followed by the end of the name or by something other than a letter:
// "FSC1" counts, "FSCA" does not. A tab or a byte above ASCII also ends the word. A W or Width
// after it marks a width, which takes no role.
INSTANTIATE_TEST_SUITE_P(
    Table, ScatterNames,
    testing::Values(ScatterNameCase{"FscA", "FSC-A", Role::Forward}, ScatterNameCase{"FscH", "FSC-H", Role::Forward},
                    ScatterNameCase{"FsLin", "FS Lin", Role::Forward}, ScatterNameCase{"FsIntLin", "FS INT LIN", Role::Forward},
                    ScatterNameCase{"FsDashLin", "FS-Lin", Role::Forward}, ScatterNameCase{"Fsc1", "FSC1", Role::Forward},
                    ScatterNameCase{"FscLogH", "FSC LogH", Role::Forward}, ScatterNameCase{"FscAlone", "FSC", Role::Forward},
                    ScatterNameCase{"LowerCase", " fsc-a ", Role::Forward}, ScatterNameCase{"FscW", "FSC-W", Role::Neither},
                    ScatterNameCase{"FscWNoDash", "FSCW", Role::Neither}, ScatterNameCase{"FscWidth", "FSC-Width", Role::Neither},
                    ScatterNameCase{"FsUnderscoreW", "FS_W", Role::Neither}, ScatterNameCase{"FscA_NoSeparator", "FSCA", Role::Neither},
                    ScatterNameCase{"Fcs", "FCS", Role::Neither}, ScatterNameCase{"SscA", "SSC-A", Role::Side},
                    ScatterNameCase{"SscB", "SSC-B", Role::Side}, ScatterNameCase{"SsLin", "SS Lin", Role::Side},
                    ScatterNameCase{"SsIntLin", "SS INT LIN", Role::Side}, ScatterNameCase{"Ssc1Area", "SSC1-Area", Role::Side},
                    ScatterNameCase{"Ssc1Height", "SSC1-Height", Role::Side}, ScatterNameCase{"SscW", "SSC-W", Role::Neither},
                    ScatterNameCase{"Time", "Time", Role::Neither}, ScatterNameCase{"HdrT", "HDR-T", Role::Neither},
                    ScatterNameCase{"Empty", "", Role::Neither}, ScatterNameCase{"ControlByteIsNoLetter", "FS\tA", Role::Forward},
                    ScatterNameCase{"HighByteIsNoLetter", "FSC\xc3\xa9", Role::Forward}),
    [](const testing::TestParamInfo<ScatterNameCase>& row) { return row.param.name; });

// The whole rule over small tables of keywords: the type route before the
// name route, each scatter found on its own, the lowest number, widths
// never, only loaded parameters, and no pair of one parameter.
struct PairCase {
    std::string name;
    KeywordTable keywords;
    // Parameters above this number are ignored: with 20 loaded, a side scatter at 21 leaves the
    // forward scatter at 3 without a partner, and the result is (1, 2).
    std::int32_t loaded;
    // Parameter numbers count from 1. Rows that find no full pair expect 1 here and 2 for the
    // side.
    std::int32_t forward;
    std::int32_t side;
};

class ScatterPairs : public testing::TestWithParam<PairCase> {};

TEST_P(ScatterPairs, FollowTheSignalsNotTheNumbers) {
    const PairCase& c = GetParam();
    const ScatterPair pair = scatterPair(c.keywords, c.loaded);
    EXPECT_EQ(pair.forward, c.forward);
    EXPECT_EQ(pair.side, c.side);
}

// In TypeBeforeALowerName the type puts forward at 5 although 2 is named "FSC-A", while side has
// no type and is found by name at 3. In TypedWidthSkipped the name "FSC-W" rules out 2 in spite of
// its type, so forward moves on to 3. In OneParameterBothRoles both searches end at 3, which is no
// pair, so (1, 2) stands.
INSTANTIATE_TEST_SUITE_P(
    Table, ScatterPairs,
    testing::Values(
        PairCase{"AlreadyFirst", {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}}, 2, 1, 2},
        PairCase{"ByType", {{"$P2TYPE", "Forward_Scatter"}, {"$P4TYPE", " side_SCATTER "}, {"$P2N", "Laser 1"}}, 4, 2, 4},
        PairCase{"TypeBeforeALowerName",
                 {{"$P2N", "FSC-A"}, {"$P3N", "SSC-A"}, {"$P5TYPE", "Forward_Scatter"}},
                 5, 5, 3},
        PairCase{"TypedWidthSkipped",
                 {{"$P2N", "FSC-W"}, {"$P2TYPE", "Forward_Scatter"}, {"$P3N", "FSC-A"}, {"$P4N", "SSC-A"}},
                 4, 3, 4},
        PairCase{"LowestWins", {{"$P2N", "FSC-H"}, {"$P3N", "FSC-A"}, {"$P4N", "SSC-A"}}, 4, 2, 4},
        PairCase{"OutOfOrder", {{"$P1N", "SSC-A"}, {"$P2N", "FSC-A"}}, 2, 2, 1},
        PairCase{"OnlyForward", {{"$P1N", "Time"}, {"$P3N", "FSC-A"}}, 3, 1, 2},
        PairCase{"OneParameterBothRoles", {{"$P3N", "SSC-A"}, {"$P3TYPE", "Forward_Scatter"}}, 3, 1, 2},
        PairCase{"AboveTheLoaded", {{"$P3N", "FSC-A"}, {"$P21N", "SSC-A"}}, 20, 1, 2},
        PairCase{"TypeWithoutName", {{"$P3TYPE", "Forward_Scatter"}, {"$P4TYPE", "Side_Scatter"}}, 4, 3, 4}),
    [](const testing::TestParamInfo<PairCase>& row) { return row.param.name; });

} // namespace
} // namespace orv::fcs
