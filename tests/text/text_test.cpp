#include "text/format.h"
#include "text/parse_int.h"

#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <string>
#include <string_view>

namespace orv {
namespace {

// A row's name spells out what it feeds in, signs and blanks as words, so
// that a failing row can be found by its name.
std::string spelledOut(std::string_view text) {
    if (text.empty())
        return "Empty";
    std::string name;
    for (const char c : text) {
        if (c == '-')
            name += "Minus";
        else if (c == '+')
            name += "Plus";
        else if (c == ' ')
            name += "Blank";
        else if (c == '\t')
            name += "Tab";
        else if (c == '$')
            name += "Dollar";
        else if (c == '.')
            name += '_';
        else
            name += c;
    }
    return name;
}

struct IntCase {
    const char* text;
    std::int32_t value;
    bool complete;
};

class ParseIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, ReadsValueAndWholeness) {
    const IntCase& c = GetParam();
    const ParsedInt got = parseIntDetailed(c.text);
    EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(got.complete, c.complete) << '"' << c.text << '"';
    EXPECT_EQ(parseInt(c.text), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntTest,
    testing::Values(
        // plain numbers, blanks, signs
        IntCase{"3", 3, true}, IntCase{" 4", 4, true}, IntCase{"   +2", 2, true}, IntCase{"-45", -45, true},
        IntCase{"0", 0, true}, IntCase{"-0", 0, true},
        // partial reads drop the sign
        IntCase{"-12 ", 12, false}, IntCase{"12a", 12, false}, IntCase{"-7x", 7, false},
        IntCase{"2000 cells", 2000, false},
        // nothing usable
        IntCase{"", 0, false}, IntCase{"   ", 0, false}, IntCase{"x", 0, false}, IntCase{"+", 0, false},
        IntCase{"-", 0, false}, IntCase{"a1", 0, false}, IntCase{"\t5", 0, false}, IntCase{"$", 0, false},
        IntCase{"0x", 0, false}, IntCase{"+ 5", 0, false}, IntCase{"--5", 0, false},
        // hexadecimal prefixes
        IntCase{"$1", 1, true}, IntCase{"$ff", 255, true}, IntCase{"x1A", 26, true}, IntCase{"X1a", 26, true},
        IntCase{"0x10", 16, true}, IntCase{"0X10", 16, true}, IntCase{"-$10", -16, true},
        IntCase{"$1g", 1, false}, IntCase{"$FFFFFFFF", -1, true}, IntCase{"-$FFFFFFFF", 1, true},
        IntCase{"$80000000", INT_MIN, true}, IntCase{"$000000000001", 1, true},
        IntCase{"$100000000", 0x10000000, false},
        // the 32-bit boundaries
        IntCase{"2147483647", INT_MAX, true}, IntCase{"-2147483648", INT_MIN, true},
        IntCase{"2147483648", 214748364, false}, IntCase{"-2147483649", 214748364, false},
        IntCase{"99999999999", 999999999, false}, IntCase{"179212345678", 1792123456, false},
        IntCase{"00000000000000000012", 12, true}, IntCase{"123456789", 123456789, true}),
    [](const testing::TestParamInfo<IntCase>& row) { return spelledOut(row.param.text); });

TEST(FmtInt, RightAlignsInNineCharacters) {
    EXPECT_EQ(fmtInt(7), "        7");
    EXPECT_EQ(fmtInt(-45), "      -45");
    EXPECT_EQ(fmtInt(0), "        0");
    EXPECT_EQ(fmtInt(123456789), "123456789");
    EXPECT_EQ(fmtInt(-12345678), "-12345678");
    EXPECT_EQ(fmtInt(1234567890), "1234567890");
    EXPECT_EQ(fmtInt(INT_MIN), "-2147483648");
    EXPECT_EQ(fmtInt(INT_MAX), "2147483647");
}

struct RealCase {
    double value;
    const char* text;
};

class FmtRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(FmtRealTest, RoundsInTwoStages) { EXPECT_EQ(fmtReal(GetParam().value), GetParam().text); }

// The window runs under the operator's locale; a German one must not turn the
// decimal point into a comma or shift the digits around it.
TEST_P(FmtRealTest, IgnoresACommaDecimalLocale) {
    const test::CommaDecimalLocale locale;
    ASSERT_EQ(locale.problem(), "");
    EXPECT_EQ(fmtReal(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmtRealTest,
    testing::Values(RealCase{0.0625, "    0.063"}, RealCase{9.9996, "   10.000"}, RealCase{12.5, "   12.500"},
                    RealCase{0.0, "    0.000"}, RealCase{-0.0, "    0.000"}, RealCase{-0.0004, "   -0.000"},
                    RealCase{-1.5, "   -1.500"}, RealCase{0.0005, "    0.001"}, RealCase{0.0004999, "    0.000"},
                    RealCase{1.0005, "    1.000"}, // stored as 1.000499999999999944...: below the half
                    RealCase{2.675, "    2.675"}, RealCase{1023.0, " 1023.000"}, RealCase{9999.9995, " 9999.999"},
                    // just below the half, but a half at 18 digits: goes up
                    RealCase{0.0195, "    0.020"}, RealCase{0.1245, "    0.125"},
                    RealCase{9910.459, " 9910.459"}, RealCase{123456.7891, "123456.789"},
                    RealCase{1e20, "100000000000000000000.000"}, RealCase{0.1, "    0.100"}),
    [](const testing::TestParamInfo<RealCase>& row) {
        // The shortest digits that read back as the value: 0.0625, 1e+20.
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, row.param.value).ptr;
        std::string text(digits, end);
        std::erase(text, '+');
        return spelledOut(text);
    });

} // namespace
} // namespace orv
