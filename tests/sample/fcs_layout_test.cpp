// The simple reading refuses a file whose own keywords say its values are
// laid out otherwise than the sizes it derived, and a file without "$TOT".
// The files here are not FCS files to the standard reading (their version is
// not one it reads), so the refusal is what the operator sees.

#include "sample/fcs_reader.h"

#include "base/run_error.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// A row shows as its name wherever the test framework prints it (failure
// messages, the test list), not as a dump of its bytes.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using Keywords = std::vector<std::pair<std::string, std::string>>;

// One file to write and the outcome to expect. The two readers must give the same message for it.
struct LayoutCase {
    std::string name;
    // Width the file is written with, and the width the reader derives from the file's size. The
    // rows' keywords then agree with it or contradict it.
    int bytesPerValue;
    // A list of pairs and not a map, so that a row fixes the order itself. The row with $P1B 32
    // followed by $p1b 16 depends on the second one coming later.
    Keywords keywords;
    // Keywords the writer leaves out. The lower-case row omits $TOT and adds $tot, which must not
    // be taken as a replacement.
    std::vector<std::string> omit;
    // "" for a clean load.
    std::string message;
};

class Layout : public testing::TestWithParam<LayoutCase> {
protected:
    // 777 and -5 are markers. After a refusal they show whether the event count or the first event
    // was touched.
    Layout() {
        store->fileSelected = true;
        store->eventCount = 777;
        store->events[0][0] = -5;
    }

    test::TempDir dir;
    // On the heap because the store holds its event table as a member array, which is large for a
    // stack.
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// 2000 events of 5 values; readFcs3 and readFcs4 refuse alike, after the
// size lines and before any event is loaded, and log nothing of their own.
TEST_P(Layout, RefusesAContradictingFile) {
    const LayoutCase& c = GetParam();
    test::FcsFile file;
    file.version = "FCS1.0";
    file.bytesPerValue = c.bytesPerValue;
    // The channel count has to match the width, since the reader takes one-byte values to mean 256
    // channels and two-byte values 1024.
    file.channels = c.bytesPerValue == 1 ? 256 : 1024;
    file.events = test::sampleEvents(2000, 5, file.channels, 3);
    file.keywords = c.keywords;
    file.omitKeywords = c.omit;
    const std::string path = dir.file("layout.fcs");
    test::writeFcs(path, file);

    // Stays empty if nothing is thrown, which is also how a row states a clean load, so one
    // comparison covers both outcomes. An exception of another type is not caught here and fails
    // the test.
    std::string error;
    try {
        readFcs3(*store, path, log);
    } catch (const RunError& e) {
        error = e.message();
    }
    EXPECT_EQ(error, c.message);
    // A second store keeps the runs apart: readFcs4 must reach its result without anything
    // readFcs3 left behind.
    auto silent = std::make_unique<TSampleStore>();
    silent->fileSelected = true;
    if (c.message.empty()) {
        EXPECT_NO_THROW(readFcs4(*silent, path));
        // The marker -5 has been replaced by the file's first value. The store is indexed by
        // parameter and then event, the written file by event and then parameter; at 0, 0 the two
        // agree.
        EXPECT_EQ(store->events[0][0], file.events[0][0]);
        return;
    }
    EXPECT_THAT([&] { readFcs4(*silent, path); }, testing::ThrowsMessage<RunError>(testing::StrEq(c.message)));
    EXPECT_EQ(store->events[0][0], -5);
    // Must stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(log.lines.empty());
    // There are two points of refusal. A missing $TOT stops the reading before the sizes are
    // derived, so the log ends with the empty line that closes the last keyword pass and the count
    // is still 777. The layout refusals come after the three size lines.
    if (c.message.starts_with("No $TOT")) {
        EXPECT_EQ(store->eventCount, 777);
        EXPECT_EQ(log.lines.back(), "");
    } else {
        // 24 is the length of "Number of Parameters is " with its last blank, so the check covers
        // the wording and leaves the number out.
        EXPECT_EQ(log.lines.back().substr(0, 24), "Number of Parameters is ");
    }
}

// The last four rows hold two contradictions apiece and fix the order of the checks: data type,
// width, parameter count, byte order, range. Widths go by parameter number, not by position or
// spelling: $P2B is reported before $P10B, which would sort first as text. Bits are rounded up to
// whole bytes, so 7 bits make 1 byte and 24 make 3. Values that do not parse as the expected whole
// numbers are passed over, and one-byte files are not judged on byte order or range.
INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    testing::Values(
        LayoutCase{"Consistent", 2, {}, {}, ""}, LayoutCase{"ConsistentOneByte", 1, {{"$BYTEORD", "1,2,3,4"}}, {}, ""},
        LayoutCase{"NoTot", 2, {}, {"$TOT"}, "No $TOT keyword found, so the event count is unknown"},
        LayoutCase{"TotInLowerCaseOnly",
                   2,
                   {{"$tot", "2000"}},
                   {"$TOT"},
                   "No $TOT keyword found, so the event count is unknown"},
        LayoutCase{"FloatData",
                   2,
                   {{"$DATATYPE", "F"}},
                   {},
                   "File layout mismatch: $DATATYPE is F, but only I (integers) can be read"},
        LayoutCase{"DoubleDataInAnyCaseAndBlanks",
                   2,
                   {{"$DATATYPE", " d "}},
                   {},
                   "File layout mismatch: $DATATYPE is D, but only I (integers) can be read"},
        LayoutCase{"AsciiData",
                   2,
                   {{"$DATATYPE", "A"}, {"$PAR", "8"}},
                   {},
                   "File layout mismatch: $DATATYPE is A, but only I (integers) can be read"},
        LayoutCase{"WiderValues",
                   2,
                   {{"$P3B", "24"}, {"$PAR", "8"}},
                   {},
                   "File layout mismatch: $P3B is 24 (3 bytes a value), but Data Byte Size is 2"},
        LayoutCase{"NarrowerValueInLowerCaseKeyComesFirst",
                   2,
                   {{"$P3B", "24"}, {"$p2b", "8"}},
                   {},
                   "File layout mismatch: $P2B is 8 (1 byte a value), but Data Byte Size is 2"},
        LayoutCase{"TenthParameterAfterSecond",
                   2,
                   {{"$P10B", "32"}, {"$P2B", " 7 "}},
                   {},
                   "File layout mismatch: $P2B is 7 (1 byte a value), but Data Byte Size is 2"},
        LayoutCase{"LaterKeyReplacesEarlier", 2, {{"$P1B", "32"}, {"$p1b", "16"}}, {}, ""},
        LayoutCase{"BitsNotAWholeNumberAreNotJudged", 2, {{"$P1B", "16bits"}, {"$P2B", "0"}}, {}, ""},
        LayoutCase{"LeadingZeroIsNotAParameterKey", 2, {{"$P01B", "8"}, {"$P01R", "4096"}}, {}, ""},
        LayoutCase{
            "ParameterCount", 2, {{"$PAR", "8"}}, {}, "File layout mismatch: $PAR is 8, but Number of Parameters is 5"},
        LayoutCase{"ZeroPaddedParameterCount",
                   2,
                   {{"$PAR", " 000000000008"}},
                   {},
                   "File layout mismatch: $PAR is 8, but Number of Parameters is 5"},
        LayoutCase{"ParameterCountBeyond32BitsIsNotJudged", 2, {{"$PAR", "2147483648"}}, {}, ""},
        LayoutCase{"ParameterCountNotAWholeNumber", 2, {{"$PAR", "eight"}}, {}, ""},
        LayoutCase{"LittleEndian",
                   2,
                   {{"$BYTEORD", "1,2"}},
                   {},
                   "File layout mismatch: $BYTEORD is 1,2, but values are read as 2,1"},
        LayoutCase{"LittleEndianWithBlanks",
                   2,
                   {{"$BYTEORD", " 1, 2,3 ,4"}},
                   {},
                   "File layout mismatch: $BYTEORD is 1,2,3,4, but values are read as 2,1"},
        LayoutCase{"AnyDescendingListFits", 2, {{"$BYTEORD", "2,1"}}, {}, ""},
        LayoutCase{"ByteOrderNotNumbersIsNotJudged", 2, {{"$BYTEORD", "big"}}, {}, ""},
        // "2 1" is no whole number, so the list is no list of whole numbers.
        LayoutCase{"ByteOrderWithAnInnerBlankIsNotJudged", 2, {{"$BYTEORD", "4,3,2 1"}}, {}, ""},
        LayoutCase{"ByteOrderWithZeroPaddedParts",
                   2,
                   {{"$BYTEORD", "00000000001, 000000000002"}},
                   {},
                   "File layout mismatch: $BYTEORD is 00000000001,000000000002, but values are read as 2,1"},
        LayoutCase{"ByteOrderOfOneByteValuesIsNotJudged", 1, {{"$BYTEORD", "1,2"}}, {}, ""},
        LayoutCase{"Range", 2, {{"$P1R", "4096"}}, {}, "File layout mismatch: $P1R is 4096, but Channel Size is 1024"},
        LayoutCase{"RangeInLowerCaseKey",
                   2,
                   {{"$p4r", "1025"}},
                   {},
                   "File layout mismatch: $P4R is 1025, but Channel Size is 1024"},
        LayoutCase{"RangeBeyondTheParametersIsNotJudged", 2, {{"$P6R", "4096"}}, {}, ""},
        LayoutCase{"RangeOfOneByteValuesIsNotJudged", 1, {{"$P1R", "1024"}}, {}, ""},
        LayoutCase{"DataTypeBeforeWidth",
                   2,
                   {{"$DATATYPE", "F"}, {"$P1B", "32"}},
                   {},
                   "File layout mismatch: $DATATYPE is F, but only I (integers) can be read"},
        LayoutCase{"WidthBeforeCount",
                   2,
                   {{"$P1B", "32"}, {"$PAR", "4"}},
                   {},
                   "File layout mismatch: $P1B is 32 (4 bytes a value), but Data Byte Size is 2"},
        LayoutCase{"CountBeforeByteOrder",
                   2,
                   {{"$BYTEORD", "1,2"}, {"$PAR", "4"}},
                   {},
                   "File layout mismatch: $PAR is 4, but Number of Parameters is 5"},
        LayoutCase{"ByteOrderBeforeRange",
                   2,
                   {{"$BYTEORD", "1,2"}, {"$P1R", "4096"}},
                   {},
                   "File layout mismatch: $BYTEORD is 1,2, but values are read as 2,1"}),
    [](const testing::TestParamInfo<LayoutCase>& row) { return row.param.name; });

// The event count of the file read before is never reused for a file that
// has none of its own.
TEST(LayoutNotes, FileWithoutTotAfterAGoodOne) {
    test::TempDir dir;
    auto store = std::make_unique<TSampleStore>();
    store->fileSelected = true;
    test::FcsFile good;
    good.version = "FCS1.0";
    good.events = test::sampleEvents(2000, 5, 1024, 4);
    test::writeFcs(dir.file("good.fcs"), good);
    // A copy that differs from the good file only in the missing $TOT. With the old count of 2000
    // its sizes would work out perfectly, so a reused count would load without any sign of
    // trouble.
    test::FcsFile bad = good;
    bad.omitKeywords = {"$TOT"};
    test::writeFcs(dir.file("bad.fcs"), bad);

    // The good file has to be read first and into the same store, as this is what leaves the count
    // of 2000 behind.
    readFcs4(*store, dir.file("good.fcs"));
    EXPECT_THAT(
        [&] { readFcs4(*store, dir.file("bad.fcs")); },
        testing::ThrowsMessage<RunError>(testing::StrEq("No $TOT keyword found, so the event count is unknown")));
    // The refusal does not clear the stored count, so it cannot be recognised by a count of zero;
    // the missing keyword itself has to be noticed.
    EXPECT_EQ(store->eventCount, 2000);
}

} // namespace
} // namespace orv
