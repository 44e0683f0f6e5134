// The standard reading's description of a file, on plain strings: how TEXT
// is split into keywords, and the checks that need no file.

#include "sample/fcs_description.h"

#include "base/run_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace orv {
namespace {

// A row shows as its name wherever the test framework prints it (failure
// messages, the test list), not as a dump of its bytes.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using testing::StrEq;
using testing::ThrowsMessage;

// ---------------------------------------------------------------------------
// TEXT: its first byte is the delimiter; a doubled delimiter is an empty
// value in FCS2.0 and an escaped delimiter in FCS3.x, and when the version's
// rule misses a required keyword the other one is tried.

struct SplitCase {
    std::string name;
    std::string text;
    bool fcs20;
    fcs::Doubled rule;
    // Keywords that must be there with these values; "" for one that must
    // be missing is marked by kMissing.
    std::map<std::string, std::string> expected;
};

const std::string kMissing = "\x01missing";
const std::string kRequired = "$PAR/1/$TOT/2/$DATATYPE/I/$BYTEORD/1,2/$P1B/16/$P1R/1024/";

class SplitText : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitText, FindsTheKeywords) {
    const SplitCase& c = GetParam();
    const fcs::Text text = fcs::splitText(c.text, c.fcs20);
    EXPECT_EQ(text.rule, c.rule);
    EXPECT_EQ(text.delimiter, c.text.front());
    for (const auto& [key, value] : c.expected) {
        if (value == kMissing) {
            EXPECT_FALSE(text.keywords.contains(key)) << key;
        } else {
            ASSERT_TRUE(text.keywords.contains(key)) << key;
            EXPECT_EQ(text.keywords.at(key), value) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitText,
    testing::Values(
        SplitCase{
            "Fcs20EmptyValue", "/$INST//" + kRequired, true, fcs::Doubled::EmptyValue, {{"$INST", ""}, {"$PAR", "1"}}},
        SplitCase{"Fcs3xEscapedDelimiter",
                  "/$P1N/a//b/" + kRequired,
                  false,
                  fcs::Doubled::Escape,
                  {{"$P1N", "a/b"}, {"$PAR", "1"}}},
        // Read as escapes, the empty value swallows the key after it.
        SplitCase{"Fcs3xWrittenWithEmptyValuesIsReadByTheOtherRule",
                  "/$INST//" + kRequired,
                  false,
                  fcs::Doubled::EmptyValue,
                  {{"$INST", ""}, {"$PAR", "1"}}},
        // With "P" as the delimiter the keys themselves hold escaped
        // delimiters; read as empty values "$PAR" is never found.
        SplitCase{"Fcs20WithEscapedDelimitersIsReadByTheOtherRule",
                  "P$PPARP1P$TOTP2P$DATATYPPEPIP$BYTEORDP4,3,2,1P$PP1BP16P$PP1RP1024P",
                  true,
                  fcs::Doubled::Escape,
                  {{"$PAR", "1"}, {"$DATATYPE", "I"}, {"$P1R", "1024"}}},
        SplitCase{"Fcs3xDelimiterInsideKeys",
                  "P$PPARP1P$TOTP2P$DATATYPPEPIP$BYTEORDP4,3,2,1P$PP1BP16P$PP1RP1024P",
                  false,
                  fcs::Doubled::Escape,
                  {{"$PAR", "1"}, {"$BYTEORD", "4,3,2,1"}}},
        // A comma delimiter: FCS3.x writes the commas of a list doubled.
        SplitCase{"CommaDelimitedListsOfFcs3x",
                  ",$PAR,1,$TOT,2,$DATATYPE,I,$BYTEORD,4,,3,,2,,1,$P1B,16,$P1R,1024,",
                  false,
                  fcs::Doubled::Escape,
                  {{"$BYTEORD", "4,3,2,1"}}},
        SplitCase{"NeitherRuleKeepsTheVersionsRule",
                  "/$INST//$PAR/1/",
                  false,
                  fcs::Doubled::Escape,
                  {{"$INST/$PAR", "1"}, {"$PAR", kMissing}}},
        SplitCase{"TabDelimiter",
                  "\t$PAR\t1\t$TOT\t2\t$DATATYPE\tI\t$BYTEORD\t1,2\t$P1B\t16\t$P1R\t1024\t",
                  false,
                  fcs::Doubled::Escape,
                  {{"$PAR", "1"}, {"$P1R", "1024"}}},
        SplitCase{"BlankDelimiter",
                  " $PAR 1 $TOT 2 $DATATYPE I $BYTEORD 1,2 $P1B 16 $P1R 1024 ",
                  true,
                  fcs::Doubled::EmptyValue,
                  {{"$PAR", "1"}, {"$BYTEORD", "1,2"}}},
        SplitCase{"KeysTrimmedAndUpperCasedFirstOneWins",
                  "/ $par /7/$PAR/8/$P1n/x/",
                  false,
                  fcs::Doubled::Escape,
                  {{"$PAR", "7"}, {"$P1N", "x"}}},
        SplitCase{"UnclosedLastValueCounts", "/" + kRequired + "$X/ab", false, fcs::Doubled::Escape, {{"$X", "ab"}}},
        SplitCase{"PaddingAfterTextIsNoValue",
                  "/" + kRequired + "$X/" + std::string(" \0\r\n", 4),
                  false,
                  fcs::Doubled::Escape,
                  {{"$X", kMissing}}}),
    [](const testing::TestParamInfo<SplitCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// The checks that need only the header and the keywords.

fcs::Header header(std::int64_t dataStart, std::int64_t dataEnd) {
    fcs::Header h;
    h.version = "FCS3.1";
    h.fields = {58, 200, dataStart, dataEnd, 0, 0};
    return h;
}

fcs::KeywordTable keywords(std::initializer_list<std::pair<const std::string, std::string>> extra) {
    fcs::KeywordTable k = {{"$PAR", "3"},  {"$TOT", "2"},    {"$DATATYPE", "I"}, {"$BYTEORD", "1,2,3,4"},
                           {"$P1B", "16"}, {"$P1R", "1024"}, {"$P2B", "32"},     {"$P2R", "1024"},
                           {"$P3B", "8"},  {"$P3R", "256"}};
    for (const auto& [key, value] : extra)
        k[key] = value;
    return k;
}

TEST(Describe, PermutedByteOrderFitsOnlyValuesOfItsOwnLength) {
    EXPECT_THAT(
        [] {
            fcs::describe(header(300, 313), keywords({{"$BYTEORD", "2,1,4,3"}}), 400);
        },
        ThrowsMessage<RunError>(StrEq("$BYTEORD 2,1,4,3 does not fit 1-byte values")));
    EXPECT_THAT(
        [] {
            fcs::describe(header(300, 313), keywords({{"$BYTEORD", "2,1,4,3"}, {"$P3B", "32"}}), 400);
        },
        ThrowsMessage<RunError>(StrEq("$BYTEORD 2,1,4,3 does not fit 2-byte values")));

    const fcs::Description d =
        fcs::describe(header(300, 323), keywords({{"$BYTEORD", "2,1,4,3"}, {"$P1B", "32"}, {"$P3B", "32"}}), 400);
    ASSERT_EQ(d.parameters.size(), 3U);
    const std::array<std::uint8_t, 8> shifts = {8, 0, 24, 16, 0, 0, 0, 0};
    EXPECT_EQ(d.parameters[1].shift, shifts);
    EXPECT_EQ(d.parameters[1].offset, 4);
    EXPECT_EQ(d.eventSize, 12);
}

TEST(Describe, MixedWidthsTakeAscendingAndDescendingLists) {
    for (const char* order : {"1,2,3,4", "4,3,2,1", "1", "1,2"}) {
        const fcs::Description d = fcs::describe(header(300, 313), keywords({{"$BYTEORD", order}}), 400);
        EXPECT_EQ(d.bytesPerValue, 4) << order;
        EXPECT_EQ(d.eventSize, 7) << order;
        EXPECT_EQ(d.parameters[2].offset, 6) << order;
    }
}

TEST(Describe, ByteOrderWithAnInnerBlankIsNoList) {
    EXPECT_THAT(
        [] {
            fcs::describe(header(300, 313), keywords({{"$BYTEORD", "4,3,2 1"}}), 400);
        },
        ThrowsMessage<RunError>(StrEq("$BYTEORD 4,3,21 does not fit 1-byte values")));
    // Without its blank "0 1" would read as 1, and 2,1 fits every width.
    EXPECT_THAT(
        [] {
            fcs::describe(header(300, 313), keywords({{"$BYTEORD", "2,0 1"}}), 400);
        },
        ThrowsMessage<RunError>(StrEq("$BYTEORD 2,01 does not fit 1-byte values")));
    EXPECT_EQ(fcs::describe(header(300, 313), keywords({{"$BYTEORD", " 2 , 01 "}}), 400).bytesPerValue, 4);
}

TEST(Describe, EventLimitIsASeparateCheck) {
    const fcs::Description d = fcs::describe(header(300, 0), keywords({{"$TOT", "40000"}}), 300 + 40000 * 7);
    EXPECT_EQ(d.eventTotal, 40000);
    EXPECT_THAT([&] { fcs::checkEventLimit(d); },
                ThrowsMessage<RunError>(StrEq("Too many events (40000); at most 32000 can be loaded")));
}

TEST(Describe, MoreThanTwentyParametersDescribeTheFirstTwenty) {
    fcs::KeywordTable k = {{"$PAR", "25"}, {"$TOT", "1"}, {"$DATATYPE", "F"}, {"$BYTEORD", "1,2,3,4"}};
    for (int n = 1; n <= 25; ++n)
        k["$P" + std::to_string(n) + "R"] = "1024";
    const fcs::Description d = fcs::describe(header(300, 399), k, 400);
    EXPECT_EQ(d.parameterTotal, 25);
    EXPECT_EQ(d.loadedParameters, 20);
    EXPECT_EQ(d.parameters.size(), 25U);
    EXPECT_EQ(d.eventSize, 100);
    EXPECT_EQ(fcs::parameterLine(d, 20), "Parameter 20: channel = value x 1024 / 1024");
}

// The "all there" test that chooses between the two rules for a doubled
// delimiter asks for bits by each parameter's own type. Read by the
// version's rule, the empty "$NEXTDATA" swallows "$P2B", which parameter 2,
// an integer in a float file, needs: the other rule, which keeps it, wins.
TEST(SplitText, AllThereAsksForBitsByEachParametersOwnType) {
    const std::string text = "/$PAR/2/$TOT/1/$DATATYPE/F/$BYTEORD/1,2,3,4/$P1R/1024/$P2R/1024/$P2DATATYPE/I/"
                             "$NEXTDATA//$P2B/16/";
    const fcs::Text split = fcs::splitText(text, false);
    EXPECT_EQ(split.rule, fcs::Doubled::EmptyValue);
    ASSERT_TRUE(split.keywords.contains("$P2B"));
    EXPECT_EQ(split.keywords.at("$P2B"), "16");
}

} // namespace
} // namespace orv
