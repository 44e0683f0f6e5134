/*
 * Writes small FCS files byte by byte and checks what the readers put in the store, what they log
 * and which error ends the reading. The tests follow a file's path: six header numbers, the
 * trimmed first line, the keyword loop that feeds processTag, the size step, and the loading of
 * events in a second pass over the file. The fixture gives each of its tests a fresh folder, store
 * and log. Several tests first fill store fields with marker values, so that a field the reader
 * did not reach can be told from one it set.
 */
#include "sample/fcs_reader.h"

#include "base/run_error.h"
#include "sample/event_loader.h"
#include "support/error_message.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {
namespace {

using testing::ElementsAreArray;
using testing::StrEq;
using testing::ThrowsMessage;

// A literal's bytes, byte 0 included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the zero that ends the literal, hence N - 1. Passing the length is what keeps inner
    // zeros; built from the pointer alone, " a\0bcXY" would stop after two bytes instead of giving
    // seven.
    return std::string(literal, N - 1);
}

// Table rows are named by their `name` field, and show as it wherever the
// test framework prints them.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& row) {
    // The framework accepts only letters, digits and underscores in these names and needs them to
    // be unique within a table, which limits what a row's name may be.
    return row.param.name;
}

template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

using Offsets = std::array<std::int32_t, 6>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// "FCS2.0", the six numbers each after one blank, then the rest of the line
// exactly as given.
std::string headerLine(const Offsets& numbers, std::string_view rest) {
    // With the numbers 1 to 6 the line starts with "FCS2.0 1 2 3 4 5 6", which is 18 bytes. The
    // row about the buffer refill relies on that length.
    std::string line = "FCS2.0";
    for (const std::int32_t n : numbers)
        line += " " + std::to_string(n);
    line += rest;
    return line;
}

// The order is that of the numbers in the header, so a result can be compared with a row as a
// whole.
Offsets offsetsOf(const TSampleStore& store) {
    return {store.textStart, store.textEnd, store.dataStart, store.dataEnd, store.analysisStart, store.analysisEnd};
}

// The log lines one keyword pass writes for each pair.
std::vector<std::string> passLines(const Pairs& passes) {
    // Three lines a pair, the third one empty, so n pairs fill 3n lines from kFirstPassLine on.
    std::vector<std::string> lines;
    for (const auto& [key, value] : passes) {
        lines.push_back("<P1> is <" + key + ">");
        lines.push_back("<P2> is <" + value + ">");
        lines.emplace_back();
    }
    return lines;
}

// The header block takes lines 0 to 7; the keyword passes follow.
constexpr std::size_t kPStringLine = 6;
constexpr std::size_t kFirstPassLine = 8;

class FcsReaderTest : public testing::Test {
protected:
    // Without this flag readFcs3 skips the header and keywords and goes straight to loading
    // events, so the header tests would see nothing happen.
    FcsReaderTest() { store->fileSelected = true; }

    std::string write(std::string_view bytes, std::string_view name = "sample.fcs") {
        const std::string path = dir.file(name);
        test::writeBytes(path, bytes);
        return path;
    }

    // readFcs3 on the file; the message of the error that ended it, or an
    // empty text.
    std::string read3(const std::string& path) {
        // Many of the files here end right after their first line and cannot load events.
        // Returning the message lets a test about an earlier step ignore the error that follows.
        return test::errorMessageOf([&] { readFcs3(*store, path, log); });
    }

    test::TempDir dir;
    // Allocated on the heap because the event table is an array inside the store.
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// A realistic file end to end: every line of the reading log, the store and
// the loaded events.
TEST_F(FcsReaderTest, ReadsAWholeFileAndLogsEveryStep) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    // TEXT is 38 bytes long and starts at 256, so its last byte is at 293; the end offsets are
    // inclusive. DATA follows the same rule: 512 + 2000 x 5 x 2 - 1 = 20511.
    file.text = R"(\$TOT\2000\$PAR\5\$MODE\L\$DATATYPE\I\)";
    file.dataStart = 512;
    const std::string path = dir.file("cells.fcs");
    test::writeFcs(path, file);

    readFcs3(*store, path, log);

    // The keyword text is logged in full although the reader cuts its last two bytes, because the
    // writer puts two bytes between TEXT and the line end and the cut falls on those.
    EXPECT_EQ(log.text(), R"(Channel Offset is       256
Text Offset    is       293
Data Offset    is       512
File Size      is     20511
V5 is         0

PString is <\$TOT\2000\$PAR\5\$MODE\L\$DATATYPE\I\>

<P1> is <$TOT>
<P2> is <2000>

<P1> is <$PAR>
<P2> is <5>

<P1> is <$MODE>
<P2> is <L>

<P1> is <$DATATYPE>
<P2> is <I>

Data Byte Size is         2
Channel Size is      1024
Number of Parameters is         5
)");
    EXPECT_EQ(offsetsOf(*store), (Offsets{256, 293, 512, 20511, 0, 0}));
    EXPECT_EQ(store->assumedParameterCount, 5);
    EXPECT_EQ(store->eventCount, 2000);
    EXPECT_FALSE(store->modeNotList);
    // Derived as 20511 / 2000 / 5 = 2.05, rounded to 2. The parameter count is then 20511 / 2000 /
    // 2 = 5.1, truncated to 5. The data end is used as it is, without subtracting the data start.
    EXPECT_EQ(store->bytesPerValue, 2);
    EXPECT_EQ(store->channelCount, 1024);
    EXPECT_EQ(store->parameterCount, 5);
    // The loop removes pairs from this text as it goes, so after a complete run nothing is left.
    EXPECT_EQ(store->textSegment, "");
    // The store is indexed by parameter and then event, the file by event and then parameter. The
    // assertion stops at the first difference instead of reporting up to 10000 of them.
    for (int e = 0; e < 2000; ++e)
        for (int p = 0; p < 5; ++p)
            ASSERT_EQ(store->events[p][e], file.events[e][p]) << "parameter " << p + 1 << ", event " << e + 1;
}

// With no line end after TEXT the first line runs into DATA up to its first
// byte 10; those bytes, a byte 0 among them, are kept as they are and make
// one more keyword pass with an empty key.
TEST_F(FcsReaderTest, KeepsDataBytesThatShareTheFirstLine) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    file.events[0][0] = 7;  // bytes 0 7
    file.events[0][1] = 10; // bytes 0 10: the line ends here
    const std::string text = R"(\$TOT\2000\$MODE\L\)";
    file.text = text;
    // Removes the filler and line end after TEXT, so that DATA begins right behind the last
    // backslash.
    file.afterText = "";
    const std::string path = dir.file("cells.fcs");
    test::writeFcs(path, file);

    readFcs3(*store, path, log);

    ASSERT_GT(log.lines.size(), kPStringLine);
    // The first line ends in the bytes 0, 7 and 0 before the byte 10. The trim takes the last two,
    // which leaves one byte 0 behind the text.
    EXPECT_EQ(log.lines[kPStringLine], "PString is <" + text + std::string(1, '\0') + ">");
    // The byte 0 left over holds no backslash, so it yields one more pass with neither key nor
    // value, and the loop ends there.
    const std::vector<std::string> expected = passLines({{"$TOT", "2000"}, {"$MODE", "L"}, {"", ""}});
    ASSERT_GE(log.lines.size(), kFirstPassLine + expected.size());
    EXPECT_THAT(
        std::vector<std::string>(log.lines.begin() + kFirstPassLine,
                                 log.lines.begin() + static_cast<std::ptrdiff_t>(kFirstPassLine + expected.size())),
        ElementsAreArray(expected));
    EXPECT_EQ(store->eventCount, 2000);
    EXPECT_EQ(store->parameterCount, 5);
    // Events are loaded from the data offset in a pass of their own, so the bytes already taken as
    // part of the first line are not lost, nor is the value 10 that ended it.
    EXPECT_EQ(store->events[0][0], 7);
    EXPECT_EQ(store->events[1][0], 10);
    EXPECT_EQ(store->events[4][1999], file.events[1999][4]);
}

// The formulas decide the sizes, not the file's own keywords: in a file that
// does not describe its values, 8 parameters of 2 bytes over 10000 events
// read as 5 parameters of 3 bytes.
TEST_F(FcsReaderTest, SizesComeFromTheFormulasNotFromTheKeywords) {
    test::FcsFile file;
    file.parameters = 8;
    file.events = test::sampleEvents(10000, 8, 1024);
    // Neither $PAR nor any width is given here. With them the layout check would refuse the file
    // before its events were loaded.
    file.text = R"(\$TOT\10000\$MODE\L\)";
    file.dataStart = 2048;
    const std::string path = dir.file("eight.fcs");
    const test::FcsBytes written = test::writeFcs(path, file);
    // The expected sizes hang on this number: 162047 / 10000 / 5 = 3.24 gives 3 bytes, and 162047
    // / 10000 / 3 = 5.4 gives 5 parameters.
    ASSERT_EQ(written.offsets[3], 162047);

    readFcs3(*store, path, log);

    EXPECT_EQ(store->bytesPerValue, 3);
    EXPECT_EQ(store->channelCount, 1024);
    EXPECT_EQ(store->parameterCount, 5);
    // Plain char may be signed; without the cast a byte above 127 would count as negative and
    // spoil the sums below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(written.data[k]); };
    // The most significant byte comes first. Five values of 3 bytes make an event 15 bytes long,
    // which is why the second event starts at byte 15.
    EXPECT_EQ(store->events[0][0], byte(0) * 65536 + byte(1) * 256 + byte(2));
    EXPECT_EQ(store->events[1][0], byte(3) * 65536 + byte(4) * 256 + byte(5));
    EXPECT_EQ(store->events[0][1], byte(15) * 65536 + byte(16) * 256 + byte(17));
}

struct HeaderNumbersCase {
    std::string name;
    std::string bytes;
    Offsets expected;
    // Tells the failure under test from the later errors that these short files may end in as
    // well.
    bool invalidNumber;
};

class HeaderNumbers : public FcsReaderTest, public testing::WithParamInterface<HeaderNumbersCase> {};

// The six numbers: separators, token limits, what parseInt accepts, the end
// of the file and byte 26. A bad number stops before anything is logged and
// keeps the numbers read before it.
TEST_P(HeaderNumbers, ReadsSixNumbers) {
    const HeaderNumbersCase& c = GetParam();
    // The header pass sets the first five offsets to 0 before reading but not the sixth. Rows that
    // fail on a number therefore expect 99 in the last place and 0 in the others not reached.
    store->textStart = store->textEnd = store->dataStart = store->dataEnd = store->analysisStart = 99;
    store->analysisEnd = 99;

    const std::string error = read3(write(c.bytes));

    EXPECT_EQ(offsetsOf(*store), c.expected);
    if (c.invalidNumber) {
        EXPECT_EQ(error, "Invalid numeric input");
        EXPECT_TRUE(log.lines.empty());
    } else {
        EXPECT_NE(error, "Invalid numeric input");
        EXPECT_FALSE(log.lines.empty());
    }
}

// The first six characters are skipped whatever they are, even line ends. A token is cut after 32
// bytes and the rest begins the next one: 32 zeros and a 7 give 0 and then 7. Bytes up to the
// blank separate tokens, while byte 127 belongs to one. Once the file has ended, the remaining
// numbers are 0, the sixth included. Literals are split after some hex escapes so that a following
// digit is not drawn into them, and the lowest value is written as a subtraction because
// 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderNumbers,
    testing::Values(
        HeaderNumbersCase{"FixedWidthFields",
                          "FCS2.0         256     293     512   20511       0       0",
                          {256, 293, 512, 20511, 0, 0},
                          false},
        HeaderNumbersCase{"TouchingFieldsMakeOneTooLargeToken", "FCS2.0    179212345678", {0, 0, 0, 0, 0, 99}, true},
        HeaderNumbersCase{
            "TrailingLetterStopsAfterEarlierNumbers", "FCS2.0 12 34x 5 6 7 8", {12, 0, 0, 0, 0, 99}, true},
        HeaderNumbersCase{"LoneSign", "FCS2.0 1 2 + 4 5 6", {1, 2, 0, 0, 0, 99}, true},
        HeaderNumbersCase{"HighByteInToken",
                          "FCS2.0 1\xB5"
                          "2 3 4 5 6",
                          {0, 0, 0, 0, 0, 99},
                          true},
        HeaderNumbersCase{"OneBeyondTheRange", "FCS2.0 1 2147483648", {1, 0, 0, 0, 0, 99}, true},
        HeaderNumbersCase{
            "ParseIntForms", "FCS2.0 $100 -5 +7 0x10 X1f -2147483648", {256, -5, 7, 16, 31, -2147483647 - 1}, false},
        HeaderNumbersCase{
            "LongRunIsCutAfter32Bytes", "FCS2.0 " + std::string(32, '0') + "7 3 4 5 6 8", {0, 7, 3, 4, 5, 6}, false},
        HeaderNumbersCase{
            "CutRestMustBeANumberToo", "FCS2.0 " + std::string(31, '0') + "5x 3", {5, 0, 0, 0, 0, 99}, true},
        HeaderNumbersCase{"DeleteByteIsPartOfAToken",
                          bytes("FCS2.0\t1\r\n2\x01\x1f"
                                "3\0 4\n\n5\x7f 6"),
                          {1, 2, 3, 4, 0, 99},
                          true},
        HeaderNumbersCase{"AllSeparatorBytes",
                          bytes("FCS2.0\t1\r\n2\x01\x1f"
                                "3\0 4\n\n5 6"),
                          {1, 2, 3, 4, 5, 6},
                          false},
        HeaderNumbersCase{"SixCharactersMayBeLineEnds", "\r\n\r\n\r\n1 2 3 4 5 6", {1, 2, 3, 4, 5, 6}, false},
        HeaderNumbersCase{"FileEndsInTheVersion", "FCS", {0, 0, 0, 0, 0, 0}, false},
        HeaderNumbersCase{"EmptyFile", "", {0, 0, 0, 0, 0, 0}, false},
        HeaderNumbersCase{"FileEndsAfterTwoNumbers", "FCS2.0   1   2  ", {1, 2, 0, 0, 0, 0}, false},
        HeaderNumbersCase{"Byte26InTheVersionEndsTheFile", "FC\x1aS2.0 1 2 3 4 5 6", {0, 0, 0, 0, 0, 0}, false},
        HeaderNumbersCase{"Byte26InATokenEndsTheFile",
                          "FCS2.0 1 23\x1a"
                          "4 5 6",
                          {1, 23, 0, 0, 0, 0},
                          false},
        // The reader takes the file 4096 bytes at a time; this token begins
        // three bytes before the second block.
        HeaderNumbersCase{"TokenAcrossTheBufferRefill",
                          "FCS2.0 1 2 3 4 5" + std::string(4093 - 16, ' ') + "123456 \\X\\",
                          {1, 2, 3, 4, 5, 123456},
                          false}),
    caseName<HeaderNumbersCase>);

struct KeywordLineCase {
    std::string name;
    std::string line;
    std::string pstring;
};

class KeywordLine : public FcsReaderTest, public testing::WithParamInterface<KeywordLineCase> {};

// What becomes the keyword text: where the line ends, which bytes are left
// out, and the trim of leading separators and the last two bytes.
TEST_P(KeywordLine, IsTrimmedAndLogged) {
    const KeywordLineCase& c = GetParam();
    // The result is dropped on purpose. These files hold no usable DATA, and the keyword text is
    // logged before the reading ends for that reason.
    read3(write(headerLine({1, 2, 3, 4, 5, 6}, c.line)));

    // Guards the index below, since a reading that stopped in the header would leave the log
    // empty.
    ASSERT_GT(log.lines.size(), kPStringLine);
    EXPECT_EQ(log.lines[kPStringLine], "PString is <" + c.pstring + ">");
}

// The two bytes at the end go whatever they are: three visible characters leave one, two leave
// nothing. A byte 13 does not count among them, because it is removed while the line is read, with
// or without a byte 10 behind it. In the refill row, 18 header bytes, a blank, 4074 letters and
// "XY" make 4095 bytes, so the 13 is the last byte of the first block.
INSTANTIATE_TEST_SUITE_P(
    Table, KeywordLine,
    testing::Values(KeywordLineCase{"TrimsBlankAndLastTwo", R"( \$TOT\2000\$MODE\L\XY)", R"(\$TOT\2000\$MODE\L\)"},
                    KeywordLineCase{"TrimsLeadingControlBytes", "\t\x01\x1f  abcXY", "abc"},
                    KeywordLineCase{"ThreeVisibleLeaveOne", " abc", "a"},
                    KeywordLineCase{"TwoVisibleLeaveNothing", " ab", ""}, KeywordLineCase{"EmptyLine", "", ""},
                    KeywordLineCase{"HighByteCountsAsVisible",
                                    " \xE9"
                                    "abcd",
                                    "\xE9"
                                    "ab"},
                    KeywordLineCase{"KeepsByteZero", bytes(" a\0bcXY"), bytes("a\0bc")},
                    KeywordLineCase{"EndsAtLineFeed", " abcXY\nzz\n", "abc"},
                    KeywordLineCase{"EndsAtCarriageReturnLineFeed", " abcXY\r\nzz", "abc"},
                    KeywordLineCase{"EndsAtByte26", " abcXY\x1azz\n", "abc"},
                    KeywordLineCase{"DropsLoneCarriageReturn", " ab\rcXY\nzz", "abc"},
                    KeywordLineCase{"DropsCarriageReturnBeforeAnother", " abcXY\r\r\nzz", "abc"},
                    KeywordLineCase{"DropsCarriageReturnAtTheEnd", " abcXY\r", "abc"},
                    // A line longer than the reader's 4096-byte block, its 13
                    // the last byte of the first block and its 10 the first of
                    // the next.
                    KeywordLineCase{"CarriageReturnLineFeedAcrossTheBufferRefill",
                                    " " + std::string(4095 - 18 - 1 - 2, 'k') + "XY\r\nzz\n",
                                    std::string(4095 - 18 - 1 - 2, 'k')}),
    caseName<KeywordLineCase>);

struct KeywordLoopCase {
    std::string name;
    std::string line;
    Pairs passes;
    std::int32_t eventCount;
    bool modeNotList;
    // What the loop leaves in textSegment, which shows where in the text it stopped.
    std::string leftOver;
};

class KeywordLoop : public FcsReaderTest, public testing::WithParamInterface<KeywordLoopCase> {};

// The keyword loop: the pairs it finds, where it stops, what it sets and what
// it leaves of the keyword text. The store starts with 777 events and
// modeNotList set, so an untouched field shows.
TEST_P(KeywordLoop, SplitsAtBackslashes) {
    const KeywordLoopCase& c = GetParam();
    store->eventCount = 777;
    store->modeNotList = true;

    // The third and fourth numbers only need to be valid here; what happens after the loop is not
    // looked at, so the returned message is ignored.
    read3(write(headerLine({1, 2, 3, 20000, 5, 6}, c.line)));

    const std::vector<std::string> expected = passLines(c.passes);
    ASSERT_GE(log.lines.size(), kFirstPassLine + expected.size());
    const auto passEnd = log.lines.begin() + static_cast<std::ptrdiff_t>(kFirstPassLine + expected.size());
    EXPECT_THAT(std::vector<std::string>(log.lines.begin() + kFirstPassLine, passEnd), ElementsAreArray(expected));
    // The comparison above would still pass if the loop went on too long. This one makes sure that
    // no further pass follows the expected ones.
    if (passEnd != log.lines.end()) {
        EXPECT_THAT(*passEnd, testing::Not(testing::StartsWith("<P1>")));
    }
    EXPECT_EQ(store->eventCount, c.eventCount);
    EXPECT_EQ(store->modeNotList, c.modeNotList);
    EXPECT_EQ(store->textSegment, c.leftOver);
}

// The backslash in front of the text is dropped, then key and value are taken up to the next
// backslash. An empty key or value ends the loop after its pass. A part without a closing
// backslash counts as empty and costs the rest its last byte: the trim turns "10000\" into "1000",
// the value comes out empty, the count becomes 0 and "100" is left. With slashes both key and
// value are missing, so two bytes go.
INSTANTIATE_TEST_SUITE_P(
    Table, KeywordLoop,
    testing::Values(
        KeywordLoopCase{
            "TwoKeywords", R"( \$TOT\2000\$MODE\L\XY)", {{"$TOT", "2000"}, {"$MODE", "L"}}, 2000, false, ""},
        KeywordLoopCase{"LineEndingRightAfterText", R"( \$TOT\10000\)", {{"$TOT", ""}}, 0, true, "100"},
        KeywordLoopCase{"SlashDelimited", " /$TOT/100/$MODE/L/ab", {{"", ""}}, 777, true, "$TOT/100/$MODE/"},
        KeywordLoopCase{"DoubledBackslashEndsTheList",
                        R"( \$FIL\C:\\d\\f.fcs\$TOT\5\zz)",
                        {{"$FIL", "C:"}, {"", "d"}},
                        777,
                        true,
                        R"(\f.fcs\$TOT\5\)"},
        KeywordLoopCase{"EmptyValueEndsTheList", R"( \$PAR\\$TOT\5\XY)", {{"$PAR", ""}}, 777, true, R"($TOT\5\)"},
        KeywordLoopCase{"EmptyFirstKey", R"( \\$TOT\5\XY)", {{"", "$TOT"}}, 777, true, R"(5\)"},
        KeywordLoopCase{
            "LastValueCutByTheTrim", R"( \$TOT\12\$MODE\L\)", {{"$TOT", "12"}, {"$MODE", ""}}, 12, true, ""},
        KeywordLoopCase{"OneByteLeftAfterTheDelimiter", R"( \abc)", {{"", ""}}, 777, true, ""},
        KeywordLoopCase{"NoKeywordText", "", {}, 777, true, ""},
        KeywordLoopCase{"CaseSensitiveKeys",
                        R"( \$tot\5\$Tot\6\$mode\L\$MODE\l\XY)",
                        {{"$tot", "5"}, {"$Tot", "6"}, {"$mode", "L"}, {"$MODE", "l"}},
                        777,
                        true,
                        ""}),
    caseName<KeywordLoopCase>);

struct TagCase {
    std::string name;
    std::string key;
    std::string value;
    std::int32_t eventCount;
    bool modeNotList;
};

class Tag : public FcsReaderTest, public testing::WithParamInterface<TagCase> {};

// processTag on its own, from a store holding 777 events and modeNotList
// set: only the exact keys act.
TEST_P(Tag, SetsTheStore) {
    const TagCase& c = GetParam();
    store->eventCount = 777;
    store->modeNotList = true;

    // Called directly, so the value arrives exactly as the row has it, without the trimming and
    // splitting that come before it in a whole reading.
    processTag(*store, c.key, c.value);

    EXPECT_EQ(store->eventCount, c.eventCount);
    EXPECT_EQ(store->modeNotList, c.modeNotList);
}

// Keys must match in letter case and length, so "$tot" and "$TOT " leave the 777 alone. An event
// count may be followed by other words and may be hexadecimal: "$7D0" is 7 x 256 + 13 x 16 = 2000.
// An empty one gives 0, and 32000 is the highest count accepted. Of the mode values here only a
// bare capital L clears the flag.
INSTANTIATE_TEST_SUITE_P(
    Table, Tag,
    testing::Values(TagCase{"Tot", "$TOT", "2000", 2000, true}, TagCase{"TotLeadingBlank", "$TOT", " 2000", 2000, true},
                    TagCase{"TotTrailingWord", "$TOT", "2000 cells", 2000, true},
                    TagCase{"TotTrailingLetterAfterSign", "$TOT", "-12a", 12, true},
                    TagCase{"TotEmpty", "$TOT", "", 0, true}, TagCase{"TotNegative", "$TOT", "-12", -12, true},
                    TagCase{"TotHex", "$TOT", "$7D0", 2000, true},
                    TagCase{"TotAtTheLimit", "$TOT", "32000", 32000, true},
                    TagCase{"TotLowerCase", "$tot", "5", 777, true}, TagCase{"TotMixedCase", "$Tot", "5", 777, true},
                    TagCase{"TotKeyWithBlank", "$TOT ", "5", 777, true}, TagCase{"ModeL", "$MODE", "L", 777, false},
                    TagCase{"ModeLowerL", "$MODE", "l", 777, true}, TagCase{"ModeLAndBlank", "$MODE", "L ", 777, true},
                    TagCase{"ModeEmpty", "$MODE", "", 777, true}, TagCase{"ModeC", "$MODE", "C", 777, true},
                    TagCase{"ModeKeyLowerCase", "$mode", "L", 777, true}, TagCase{"EmptyKey", "", "L", 777, true}),
    caseName<TagCase>);

TEST(ProcessTag, RefusesMoreEventsThanTheStoreHolds) {
    auto store = std::make_unique<TSampleStore>();
    store->eventCount = 777;
    // 32001 is the first count beyond the limit, and the call below uses the largest 32-bit value.
    EXPECT_THAT([&] { processTag(*store, "$TOT", "32001"); },
                ThrowsMessage<RunError>(StrEq("Too many events (32001); at most 32000 can be loaded")));
    EXPECT_THAT([&] { processTag(*store, "$TOT", "2147483647"); },
                ThrowsMessage<RunError>(StrEq("Too many events (2147483647); at most 32000 can be loaded")));
    // The limit is checked before the count is stored, so a refused count leaves the old one
    // standing.
    EXPECT_EQ(store->eventCount, 777);
}

// Too many events ends the reading at that keyword: the keywords after it
// are not seen, nothing is derived and nothing is loaded.
TEST_F(FcsReaderTest, TooManyEventsStopsTheReading) {
    store->eventCount = 777;
    store->modeNotList = false;
    store->bytesPerValue = 2;
    store->parameterCount = 5;
    store->events[0][0] = -1;
    // The data offset is 0 and 20000 bytes follow the line, so there is enough to load. If the
    // reading went on, the -1 in the first event would be overwritten.
    const std::string path =
        write(headerLine({1, 2, 0, 20000, 5, 6}, R"( \$TOT\40000\$MODE\C\XY)") + "\n" + std::string(20000, '\x01'));

    EXPECT_THAT([&] { readFcs3(*store, path, log); },
                ThrowsMessage<RunError>(StrEq("Too many events (40000); at most 32000 can be loaded")));

    // Compares everything up to the end of the log. The refused pair itself is there because a
    // pass is logged before its keyword takes effect, and no size line may follow.
    EXPECT_THAT(std::vector<std::string>(log.lines.begin() + kFirstPassLine, log.lines.end()),
                ElementsAreArray(passLines({{"$TOT", "40000"}})));
    EXPECT_EQ(store->eventCount, 777);
    EXPECT_FALSE(store->modeNotList);
    // The pair being handled has already been removed from the text when the error is thrown; the
    // pair behind it is still there.
    EXPECT_EQ(store->textSegment, R"($MODE\C\)");
    EXPECT_EQ(store->bytesPerValue, 2);
    EXPECT_EQ(store->events[0][0], -1);
}

struct SizesCase {
    std::string name;
    // Goes into the header as an input to the formulas. It need not be the real end of the file,
    // which is as long as the derived sizes require.
    std::int32_t dataEnd;
    std::int32_t eventCount;
    std::int32_t bytesPerValue;
    std::int32_t channelCount;
    std::int32_t parameterCount;
};

class Sizes : public FcsReaderTest, public testing::WithParamInterface<SizesCase> {};

// Value width rounded half to even, channel count from the width, parameter
// count truncated; the file holds just enough DATA for what they derive.
TEST_P(Sizes, AreDerivedFromDataEndAndEventCount) {
    const SizesCase& c = GetParam();
    constexpr std::int32_t kDataStart = 64;
    std::string bytes =
        headerLine({1, 2, kDataStart, c.dataEnd, 0, 0}, " \\$TOT\\" + std::to_string(c.eventCount) + "\\XY\n");
    // The first line has to end before the data offset. If it were longer, the resize below would
    // cut it instead of filling the gap with blanks.
    ASSERT_LE(bytes.size(), static_cast<std::size_t>(kDataStart));
    bytes.resize(kDataStart, ' ');
    // Enough bytes for the sizes the reader should derive, not for those a row's name suggests:
    // the eight-parameter row gets 10000 x 5 x 3 bytes. That is what lets the reading end without
    // an error.
    bytes.append(static_cast<std::size_t>(c.eventCount * c.parameterCount * c.bytesPerValue), '\x01');

    EXPECT_EQ(read3(write(bytes)), "");

    EXPECT_EQ(store->bytesPerValue, c.bytesPerValue);
    EXPECT_EQ(store->channelCount, c.channelCount);
    EXPECT_EQ(store->parameterCount, c.parameterCount);
    ASSERT_GE(log.lines.size(), 3U);
    // The numbers are right-aligned in nine columns. Eight blanks are enough for the width and the
    // parameter count because they have one digit in these rows; the channel count has three or
    // four, so its padding is worked out.
    EXPECT_THAT(
        std::vector<std::string>(log.lines.end() - 3, log.lines.end()),
        testing::ElementsAre("Data Byte Size is " + std::string(8, ' ') + std::to_string(c.bytesPerValue),
                             "Channel Size is " + std::string(9 - std::to_string(c.channelCount).size(), ' ') +
                                 std::to_string(c.channelCount),
                             "Number of Parameters is " + std::string(8, ' ') + std::to_string(c.parameterCount)));
}

INSTANTIATE_TEST_SUITE_P(Table, Sizes,
                         testing::Values(SizesCase{"TwoBytes", 20199, 2000, 2, 1024, 5},
                                         SizesCase{"OneByteMeans256Channels", 50255, 10000, 1, 256, 5},
                                         SizesCase{"HalfRoundsDownToEven", 12500, 1000, 2, 1024, 6},
                                         SizesCase{"HalfRoundsUpToEven", 17500, 1000, 4, 1024, 4},
                                         SizesCase{"EightParametersReadAsFive", 162047, 10000, 3, 1024, 5}),
                         caseName<SizesCase>);

struct SizeFailureCase {
    std::string name;
    std::int32_t dataEnd;
    std::string line;
    std::string message;
    // The size lines expected in the log, empty when the reading stops before the first of them.
    std::vector<std::string> sizeLines;
    std::int32_t bytesPerValue;
};

class SizeFailure : public FcsReaderTest, public testing::WithParamInterface<SizeFailureCase> {};

// Division failures of the size step: the lines before the failing step
// stay logged, the fields it did not reach keep their values, and no events
// are loaded.
TEST_P(SizeFailure, StopsWithTheFloatingPointMessage) {
    const SizeFailureCase& c = GetParam();
    store->eventCount = 0;
    // 9 is a marker that none of the rows can derive, so it shows which fields the failed step did
    // not reach.
    store->bytesPerValue = 9;
    store->channelCount = 9;
    store->parameterCount = 9;
    store->events[0][0] = -1;

    EXPECT_EQ(read3(write(headerLine({1, 2, 0, c.dataEnd, 0, 0}, c.line))), c.message);

    // If there is no such line the search returns the end of the log. The range below is then
    // empty, which is what a row without size lines expects.
    const auto firstSizeLine = std::find_if(log.lines.begin(), log.lines.end(),
                                            [](const std::string& line) { return line.starts_with("Data Byte"); });
    EXPECT_THAT(std::vector<std::string>(firstSizeLine, log.lines.end()), ElementsAreArray(c.sizeLines));
    EXPECT_EQ(store->bytesPerValue, c.bytesPerValue);
    EXPECT_EQ(store->parameterCount, 9);
    EXPECT_EQ(store->events[0][0], -1);
}

// A keyword text without $TOT is refused by name. In the row that loses its count to the trim,
// $TOT is found but its value is empty, so the count is 0 and the first division fails. The last
// two rows get further: 2 / 1 / 5 = 0.4 rounds to a width of 0, both sizes are logged, and the
// division by that width fails. With a data end of 0 it is zero by zero, which has a message of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeFailure,
    testing::Values(
        SizeFailureCase{
            "NoEventCount", 20000, " \\$PAR\\5\\XY", "No $TOT keyword found, so the event count is unknown", {}, 9},
        SizeFailureCase{
            "NoEventCountNoData", 0, " \\$PAR\\5\\XY", "No $TOT keyword found, so the event count is unknown", {}, 9},
        SizeFailureCase{"EventCountLostToTheTrim", 20000, R"( \$TOT\10000\)", "Floating point division by zero", {}, 9},
        SizeFailureCase{"WidthRoundsToZero",
                        2,
                        " \\$TOT\\1\\XY",
                        "Floating point division by zero",
                        {"Data Byte Size is         0", "Channel Size is      1024"},
                        0},
        SizeFailureCase{"WidthZeroNoData",
                        0,
                        " \\$TOT\\1\\XY",
                        "Invalid floating point operation",
                        {"Data Byte Size is         0", "Channel Size is      1024"},
                        0}),
    caseName<SizeFailureCase>);

// Every prefix of a valid file up to the end of its first line: never a
// numeric error, the numbers are the digits that made it into the file, and
// the keyword text is what there is of TEXT less the trim.
TEST_F(FcsReaderTest, ReadsEveryTruncatedPrefixOfAValidHeader) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    const test::FcsBytes full = test::buildFcs(file);
    const std::size_t textStart = 256;
    // The writer puts two bytes between TEXT and the line end, and the assertion below confirms
    // that the line end is where this sum says.
    const std::size_t carriageReturn = textStart + full.text.size() + 2;
    ASSERT_EQ(full.bytes.substr(carriageReturn, 2), "\r\n");

    // Runs from the empty file to one byte past the line feed, so it covers cuts inside the
    // numbers, inside TEXT and between the two line end bytes.
    for (std::size_t length = 0; length <= carriageReturn + 3; ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        const std::string prefix = full.bytes.substr(0, length);
        log.lines.clear();

        const std::string error = read3(write(prefix));

        EXPECT_NE(error, "Invalid numeric input");
        Offsets expected{};
        for (std::size_t field = 0; field < 6; ++field) {
            // The fields are 8 characters wide and start at byte 10. A cut inside one leaves a
            // shorter number: "256" without its last digit reads as 25, and a field with nothing
            // but blanks as 0.
            const std::size_t begin = 10 + 8 * field;
            const std::string digits = begin < prefix.size() ? prefix.substr(begin, 8) : "";
            const auto first = digits.find_first_not_of(' ');
            expected[field] = first == std::string::npos ? 0 : std::stoi(digits.substr(first));
        }
        EXPECT_EQ(offsetsOf(*store), expected);

        // The line ends at the byte 13, so longer prefixes add nothing to the keyword text.
        const std::size_t visibleEnd = std::min(length, carriageReturn);
        const std::string visible = visibleEnd > textStart ? prefix.substr(textStart, visibleEnd - textStart) : "";
        // The trim takes two bytes, so at least three are needed for anything to remain.
        const std::string keywordText = visible.size() >= 3 ? visible.substr(0, visible.size() - 2) : "";
        ASSERT_GT(log.lines.size(), kPStringLine);
        EXPECT_EQ(log.lines[kPStringLine], "PString is <" + keywordText + ">");
    }
}

// readFcs4 is readFcs3 without its log: the same store from the same file.
TEST_F(FcsReaderTest, ReadFcs4ReadsLikeReadFcs3) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    file.keywords = {{"$MODE", "C"}};
    const std::string path = dir.file("cells.fcs");
    test::writeFcs(path, file);
    // A separate store, so that the comparison cannot pass on values readFcs3 has left.
    auto silent = std::make_unique<TSampleStore>();
    silent->fileSelected = true;

    readFcs3(*store, path, log);
    readFcs4(*silent, path);

    EXPECT_EQ(offsetsOf(*silent), offsetsOf(*store));
    EXPECT_EQ(silent->textSegment, store->textSegment);
    EXPECT_EQ(silent->eventCount, 2000);
    EXPECT_TRUE(silent->modeNotList);
    EXPECT_EQ(silent->assumedParameterCount, store->assumedParameterCount);
    EXPECT_EQ(silent->bytesPerValue, store->bytesPerValue);
    EXPECT_EQ(silent->channelCount, store->channelCount);
    EXPECT_EQ(silent->parameterCount, store->parameterCount);
    // Compares the whole array and not just the 2000 loaded events, so a stray write beyond them
    // in one of the readers would show too.
    EXPECT_EQ(std::memcmp(silent->events, store->events, sizeof store->events), 0);
}

// Without a selected file nothing of the header is read or cleared, nothing
// is logged, and the events load with the sizes the store holds.
TEST_F(FcsReaderTest, WithoutASelectedFileOnlyLoadsEvents) {
    store->fileSelected = false;
    store->textStart = 11;
    // Skips the two letters at the start of the file. After them come 2 events of 2 values of 2
    // bytes, 8 bytes in all, as the sizes set below say.
    store->dataStart = 2;
    store->dataEnd = 33;
    store->assumedParameterCount = 0;
    store->textSegment = "left";
    store->eventCount = 2;
    store->parameterCount = 2;
    store->bytesPerValue = 2;
    const std::string path = write(bytes("FC\0\1\0\2\0\3\0\4"));

    readFcs3(*store, path, log);

    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(store->textStart, 11);
    EXPECT_EQ(store->dataEnd, 33);
    // The header pass would have set this to 5, so the 0 shows that the pass did not run.
    EXPECT_EQ(store->assumedParameterCount, 0);
    EXPECT_EQ(store->textSegment, "left");
    // Values are stored event by event: 1 and 2 are the two parameters of the first event, 3 and 4
    // those of the second.
    EXPECT_EQ(store->events[0][0], 1);
    EXPECT_EQ(store->events[1][0], 2);
    EXPECT_EQ(store->events[0][1], 3);
    EXPECT_EQ(store->events[1][1], 4);

    // The file is still opened to load the events, so a missing one is reported even though its
    // header would not be read.
    EXPECT_THAT([&] { readFcs4(*store, dir.file("missing.fcs")); }, ThrowsMessage<RunError>(StrEq("File not found")));
    EXPECT_EQ(store->textStart, 11);
}

// A header number that is not a number leaves the earlier numbers, and
// everything that describes the file read before.
TEST_F(FcsReaderTest, InvalidNumberLeavesTheEarlierFile) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    const std::string good = dir.file("good.fcs");
    test::writeFcs(good, file);
    readFcs3(*store, good, log);
    const std::int32_t firstValue = store->events[0][0];
    const std::string keywordText = store->textSegment;
    // The good reading has filled the log; emptied here, it shows below that the failed reading
    // wrote nothing.
    log.lines.clear();

    EXPECT_THAT([&] { readFcs3(*store, write("FCS2.0     256     2x3     512   20511"), log); },
                ThrowsMessage<RunError>(StrEq("Invalid numeric input")));

    // The 256 was read anew, since the first five offsets are cleared before reading. The sixth is
    // not cleared; its 0 comes from the good file.
    EXPECT_EQ(offsetsOf(*store), (Offsets{256, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(store->textSegment, keywordText);
    EXPECT_EQ(store->eventCount, 2000);
    EXPECT_EQ(store->parameterCount, 5);
    EXPECT_EQ(store->events[0][0], firstValue);
}

struct OpenFailureCase {
    std::string name;
    std::string message;
};

class OpenFailure : public FcsReaderTest, public testing::WithParamInterface<OpenFailureCase> {
protected:
    // A name that fails to open the way the case says.
    std::string nameFor(const std::string& caseName) {
        if (caseName == "MissingFile")
            return dir.file("missing.fcs");
        if (caseName == "MissingFolder")
            return dir.file("missing/cells.fcs");
        // Creates a plain file and then uses it as a folder in the path.
        if (caseName == "FileAsFolder")
            return write("FCS2.0", "plain.fcs") + "/cells.fcs";
        if (caseName == "FolderAsFile")
            return dir.path().string();
        // Reached by the EmptyName row, which stands for no name at all.
        return "";
    }
};

// Both passes open the file and report why it cannot be opened; the header
// pass has cleared its five offsets by then, and nothing is loaded.
TEST_P(OpenFailure, ReportsWhyTheFileCannotBeOpened) {
    const OpenFailureCase& c = GetParam();
    const std::string name = nameFor(c.name);
    store->textStart = store->textEnd = store->dataStart = store->dataEnd = store->analysisStart = 99;
    store->analysisEnd = 99;
    // One event of one value of one byte, so that processData has something to load and a load
    // would replace the -1.
    store->eventCount = 1;
    store->parameterCount = 1;
    store->bytesPerValue = 1;
    store->events[0][0] = -1;

    EXPECT_THAT([&] { readFcs3(*store, name, log); }, ThrowsMessage<RunError>(StrEq(c.message)));
    EXPECT_EQ(offsetsOf(*store), (Offsets{0, 0, 0, 0, 0, 99}));
    // Set before the file is opened, so it changes even when the opening fails.
    EXPECT_EQ(store->assumedParameterCount, 5);
    EXPECT_TRUE(log.lines.empty());

    store->dataStart = 0;
    // Called on its own because readFcs3 already fails in the header pass and does not get as far
    // as the events.
    EXPECT_THAT([&] { processData(*store, name); }, ThrowsMessage<RunError>(StrEq(c.message)));
    EXPECT_EQ(store->events[0][0], -1);
}

// Three messages cover five causes: a missing file and an empty name are not found, a path whose
// folder is missing or is really a file is invalid, and a folder opened as a file is denied.
INSTANTIATE_TEST_SUITE_P(Table, OpenFailure,
                         testing::Values(OpenFailureCase{"MissingFile", "File not found"},
                                         OpenFailureCase{"EmptyName", "File not found"},
                                         OpenFailureCase{"MissingFolder", "Invalid filename"},
                                         OpenFailureCase{"FileAsFolder", "Invalid filename"},
                                         OpenFailureCase{"FolderAsFile", "File access denied"}),
                         caseName<OpenFailureCase>);

} // namespace
} // namespace orv
