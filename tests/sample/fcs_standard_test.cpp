// Files the simple reading cannot read, read by the FCS standard: which
// files qualify, the values loaded for each layout, the scaled channels, the
// store, the log, and each reason a file is refused.

#include "sample/fcs_reader.h"
#include "sample/fcs_standard.h"

#include "base/run_error.h"
#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// A row shows as its name wherever the test framework prints it (failure
// messages, the test list), not as a dump of its bytes.
template <class Case>
requires requires(const Case& c) { c.name; }
// The constraint keeps this template to types with a member called name, so other values keep the
// framework's own printing. The framework finds it by argument-dependent lookup, which works
// because the row types are declared in this same namespace; a row type moved elsewhere would need
// its own PrintTo.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using testing::ElementsAreArray;
using testing::StrEq;
using testing::ThrowsMessage;

using Matrix = std::vector<std::vector<std::int32_t>>;

// The framework makes the test's name from this string, so within one table the row names must
// differ and consist of letters and digits only. A duplicate or a name with a blank stops the test
// program at registration, not in a single test.
template <class Case> std::string caseName(const testing::TestParamInfo<Case>& row) { return row.param.name; }

// Cells a load must not reach hold this.
constexpr std::int32_t kUntouched = 0x5A5A5A5A;

// A new fixture object is made for each test, so the store, the log and the temporary directory
// start afresh each time. Within one test they carry over from one read to the next, which matters
// where a test reads several files.
class StandardTest : public testing::Test {
protected:
    // Fills the whole store with the marker before a test reads anything, so a cell that still
    // holds it afterwards was not written. The marker is 1515870810, a number no row expects as a
    // channel.
    StandardTest() {
        store->fileSelected = true;
        // The reference is needed: a plain auto would turn the inner array into a pointer, which
        // the loop below could not walk, and a copied cell would leave the store unchanged.
        for (auto& parameter : store->events)
            for (auto& cell : parameter)
                cell = kUntouched;
    }

    // Keeps the layout the writer reports in the written member, so a test can compare the store's
    // offsets with the real ones. The default name is reused, so after two calls the member
    // describes the later file.
    std::string write(const test::StandardFcs& file, const std::string& name = "std.fcs") {
        const std::string path = dir.file(name);
        written = test::writeStandardFcs(path, file);
        return path;
    }

    // readFcs3 on the file; the message that ended it, or "".
    std::string read3(const std::string& path) {
        // The log is not cleared here. A test that reads twice and looks at the lines has to clear
        // it in between, or it will find those of the first read.
        return test::errorMessageOf([&] { readFcs3(*store, path, log); });
    }

    // Turns the store round: the store is indexed by parameter first and event second, while the
    // expected tables list one event per row. The caller chooses the counts, so they must lie
    // within the store; nothing is checked here.
    Matrix loaded(int events, int parameters) const {
        Matrix m(static_cast<std::size_t>(events), std::vector<std::int32_t>(static_cast<std::size_t>(parameters)));
        for (int e = 0; e < events; ++e)
            for (int p = 0; p < parameters; ++p)
                m[static_cast<std::size_t>(e)][static_cast<std::size_t>(p)] = store->events[p][e];
        return m;
    }

    // The log from the line naming the standard reading on.
    std::vector<std::string> standardLines() const {
        // If the line is not found, the search ends at the end of the log and the result is an
        // empty vector. Tests use that as the sign that the standard reading was not started.
        auto first = std::find_if(log.lines.begin(), log.lines.end(),
                                  [](const std::string& line) { return line.starts_with("Read by the FCS standard"); });
        return {first, log.lines.end()};
    }

    test::TempDir dir;
    // On the heap because of its size: a load can take 20 parameters of 32000 events at four bytes
    // each, which is already 2560000 bytes and too much to put on a stack without care.
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
    // Layout of the file last written through write(). Tests that put their bytes on disk with
    // writeBytes leave it as it was.
    test::StandardBytes written;
};

// Makes one parameter per width given, all with the same range and an empty amplification. For
// example, parameters({"16", "32"}) gives a 2-byte and a 4-byte parameter, both of range 1024.
// Tests needing different ranges set the field afterwards or list the parameters themselves.
std::vector<test::StandardParameter> parameters(std::initializer_list<const char*> bits, const char* range = "1024") {
    std::vector<test::StandardParameter> out;
    for (const char* b : bits)
        out.push_back({b, range, ""});
    return out;
}

// ---------------------------------------------------------------------------
// Values read back for each layout.

struct LayoutCase {
    std::string name;
    // A function and not a finished file, so a row can change single fields step by step, and even
    // build a file to learn its layout, and does so when its own test runs.
    std::function<test::StandardFcs()> file;
    // One inner vector per event. There must be at least one, and all of the same length, because
    // the test takes the number of parameters from the first.
    Matrix expected;
    std::int32_t channelCount;
    // Width of the widest loaded value, not of an event: the row mixing 8, 16 and 32 bits expects
    // 4, although its events are 7 bytes long.
    std::int32_t bytesPerValue;
};

class Layouts : public StandardTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, LoadTheValuesTheKeywordsDescribe) {
    const LayoutCase& c = GetParam();
    const test::StandardFcs file = c.file();

    ASSERT_EQ(read3(write(file)), "");

    const auto events = static_cast<int>(c.expected.size());
    const auto params = static_cast<int>(c.expected.front().size());
    EXPECT_EQ(store->eventCount, events);
    EXPECT_EQ(store->parameterCount, params);
    EXPECT_EQ(store->channelCount, c.channelCount);
    EXPECT_EQ(store->bytesPerValue, c.bytesPerValue);
    EXPECT_THAT(loaded(events, params), ElementsAreArray(c.expected));
    // Looks one cell past each edge of the loaded block: the event after the last, and the
    // parameter after the last. A loader that took one event or one parameter too many would
    // overwrite the marker there. It needs rows smaller than the store in both directions.
    EXPECT_EQ(store->events[0][events], kUntouched);
    EXPECT_EQ(store->events[params][0], kUntouched);
}

// Sets the four fields an integer layout depends on and leaves the rest at the writer's defaults.
// The values are listed by event, with as many in each as there are parameters.
test::StandardFcs integers(std::string version, std::string byteOrder, std::vector<test::StandardParameter> params,
                           std::vector<std::vector<std::uint64_t>> values) {
    test::StandardFcs f;
    f.version = std::move(version);
    f.byteOrder = std::move(byteOrder);
    f.parameters = std::move(params);
    f.integers = std::move(values);
    return f;
}

// The counterpart of integers() for type F or D. The version is not a parameter here, so rows that
// need another than the default must set it on the result.
test::StandardFcs reals(char type, std::string byteOrder, std::vector<test::StandardParameter> params,
                        std::vector<std::vector<double>> values) {
    test::StandardFcs f;
    f.dataType = type;
    f.byteOrder = std::move(byteOrder);
    f.parameters = std::move(params);
    f.reals = std::move(values);
    return f;
}

const std::vector<std::vector<std::uint64_t>> kEightByTwo = {{1, 2, 3, 4, 5, 6, 7, 8},
                                                             {1023, 0, 512, 300, 44, 1000, 999, 17}};

// After its name and file, each row gives the expected values, the channel count and the bytes per
// value, in that order. The last two are both numbers of the same type, so swapping them compiles
// and shows up as a failing row.
INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    testing::Values(
        LayoutCase{"Fcs20EightParametersBigEndianBackslashAt256",
                   [] {
                       auto f = integers("FCS2.0", "4,3,2,1",
                                         parameters({"16", "16", "16", "16", "16", "16", "16", "16"}), kEightByTwo);
                       // One backslash; the doubling belongs to C++ and does not reach the file.
                       f.delimiter = '\\';
                       // Puts TEXT well behind the 58-byte HEADER, so the reader has to follow the
                       // offset in the HEADER instead of assuming that TEXT comes next.
                       f.textStart = 256;
                       return f;
                   },
                   {{1, 2, 3, 4, 5, 6, 7, 8}, {1023, 0, 512, 300, 44, 1000, 999, 17}},
                   1024,
                   2},
        LayoutCase{"Fcs30LittleEndianPipeDelimiter",
                   [] {
                       // The value 258 is 0x0102 and has two different bytes, stored as 02 01.
                       // Read in the wrong order it would be 513, which also lies within the range
                       // of 1024, so the wrong order would show as a wrong value and not as an
                       // error.
                       auto f = integers("FCS3.0", "1,2", parameters({"16", "16"}), {{258, 1}, {0, 1023}});
                       f.delimiter = '|';
                       return f;
                   },
                   {{258, 1}, {0, 1023}},
                   1024,
                   2},
        LayoutCase{"OneByteValuesGive256Channels",
                   [] {
                       return integers("FCS3.1", "1", parameters({"8", "8"}, "256"), {{0, 255}, {7, 128}});
                   },
                   {{0, 255}, {7, 128}},
                   256,
                   1},
        LayoutCase{"OneByteValuesWithALargerRangeGive1024Channels",
                   [] {
                       // The channel count follows the range and not the width: eight bits cannot
                       // go beyond 255, yet a range of 1024 still gives 1024 channels, and 255
                       // stays 255.
                       return integers("FCS3.1", "4,3,2,1", parameters({"8", "8"}, "1024"), {{0, 255}});
                   },
                   {{0, 255}},
                   1024,
                   1},
        LayoutCase{
            "TwentyFourBitsAskingForLinearScaled",
            [] {
                // The three values sit at channel borders. 16777215 x 1024 / 16777216 is just
                // below 1024 and gives 1023, 16384 gives exactly 1, and 16383 falls just short of
                // 1 and gives 0.
                auto f = integers("FCS3.1", "3,2,1", parameters({"24"}, "16777216"), {{16777215}, {16384}, {16383}});
                // Needed for the linear rule: a range this wide goes on the log scale unless the
                // file asks for linear.
                f.keywords = {{"$P1D", "Linear,0,16777216"}};
                return f;
            },
            {{1023}, {1}, {0}},
            1024,
            3},
        LayoutCase{
            "ThirtyTwoBitsWithFlagBitsAboveTheRange",
            [] {
                // With a range of 1024 the low ten bits count. 0xFFFF0005 becomes 5. 0x800007FF
                // becomes 1023, although the bit directly above the range is set in it, which a
                // mask one bit too wide would let through.
                return integers("FCS3.0", "1,2,3,4", parameters({"32", "32"}), {{0xFFFF0000U | 5, 0x80000400U | 1023}});
            },
            {{5, 1023}},
            1024,
            4},
        LayoutCase{"SixtyFourBitsClampedTo32",
                   [] {
                       // A range of 0 neither masks nor scales, so 77 stays 77. The first value is
                       // far beyond 32 bits and ends at 2147483647 instead of being cut to its low
                       // half.
                       return integers("FCS3.1", "8,7,6,5,4,3,2,1", parameters({"64", "64"}, "0"),
                                       {{0x1122334455667788ULL, 77}});
                   },
                   {{std::numeric_limits<std::int32_t>::max(), 77}},
                   1024,
                   8},
        LayoutCase{
            "MixedWidths",
            [] {
                // The parameters have different widths, so an event takes 1 + 2 + 4 = 7 bytes and
                // its values start at bytes 0, 1 and 3. The second event shows that the step from
                // one event to the next is the sum of the widths.
                return integers("FCS3.1", "1,2,3,4", parameters({"8", "16", "32"}), {{200, 1000, 3}, {1, 2, 1023}});
            },
            {{200, 1000, 3}, {1, 2, 1023}},
            1024,
            4},
        LayoutCase{"TenBitsReadAsTwoWholeBytes",
                   [] {
                       // The width is rounded up to whole bytes, and the bits above the ten are
                       // dropped: 0xFFFF becomes 1023. This works because DATA has room for two
                       // bytes per value; the refusal row with 12 bits has the case where it has
                       // not.
                       return integers("FCS2.0", "4,3,2,1", parameters({"10", "10"}), {{0xFC00 | 1023, 3}});
                   },
                   {{1023, 3}},
                   1024,
                   2},
        LayoutCase{"OrderOfItsOwnLength",
                   [] {
                       // 0x00010203 masked to ten bits is 0x0203, or 515. Its bytes all differ, so
                       // a misplaced low byte changes the result.
                       return integers("FCS3.0", "3,4,1,2", parameters({"32"}), {{0x00010203}, {1000}});
                   },
                   {{0x0203}, {1000}},
                   1024,
                   4},
        LayoutCase{"FloatsLittleEndianAt58",
                   [] {
                       // Channels are rounded down, not towards zero: 0.5 gives 0 and 1023.99
                       // gives 1023, but -0.5 gives -1. Plain truncation would put small negative
                       // values into channel 0.
                       return reals('F', "1,2,3,4", parameters({"32", "32"}), {{0.5, 1023.99}, {-0.5, 100.0}});
                   },
                   {{0, 1023}, {-1, 100}},
                   1024,
                   4},
        LayoutCase{"FloatsBigEndianScaledByRange",
                   [] {
                       // 4095 x 1024 / 4096 is 1023.75 and gives 1023, 4 gives 1, and 3.9 gives
                       // 0.975 and so 0. A range of 4096 is still treated linearly.
                       return reals('F', "4,3,2,1", parameters({"32"}, "4096"), {{4095.0}, {4.0}, {3.9}});
                   },
                   {{1023}, {1}, {0}},
                   1024,
                   4},
        LayoutCase{"DoublesAscendingOrderAtAnyWidth",
                   [] {
                       // The byte order lists four bytes while the values have eight. Plain
                       // ascending order is taken to mean low byte first at whatever width, unlike
                       // an order such as 3,4,1,2, which must match the width. The value 1e300
                       // ends at the largest 32-bit integer.
                       return reals('D', "1,2,3,4", parameters({"64", "64"}), {{3.75, 1e300}});
                   },
                   {{3, std::numeric_limits<std::int32_t>::max()}},
                   1024,
                   8},
        LayoutCase{"HeaderDataOffsetsZero",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}, {10}});
                       // The HEADER then holds 0 for both DATA offsets, and the reader has to take
                       // them from the keywords.
                       f.dataOffsetsOnlyInText = true;
                       return f;
                   },
                   {{9}, {10}},
                   1024,
                   2},
        LayoutCase{"FirstOfTwoDataSets",
                   [] {
                       // A whole second file follows, with three events to the first one's two.
                       // Running on into it would show in the event count.
                       auto f = integers("FCS2.0", "1,2", parameters({"16"}), {{9}, {10}});
                       f.secondDataSet =
                           test::buildStandardFcs(integers("FCS2.0", "1,2", parameters({"16"}), {{1}, {2}, {3}})).bytes;
                       return f;
                   },
                   {{9}, {10}},
                   1024,
                   2},
        LayoutCase{"DataOneByteLonger",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}, {10}});
                       // DATA is then five bytes long where two events need four. A segment longer
                       // than its events is accepted, and the count still comes from the keyword.
                       f.spareData = "x";
                       return f;
                   },
                   {{9}, {10}},
                   1024,
                   2},
        LayoutCase{"KeywordsInSupplementalText",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16", "16"}), {{9, 2000}});
                       // Both keywords of the second parameter are then found through the
                       // supplement alone. Without it the file would be refused for a missing
                       // keyword; with it 2000 x 1024 / 4096 gives 500.
                       f.supplementalKeywords = {"$P2R", "$P2B"};
                       f.parameters[1].range = "4096";
                       f.keywords = {{"$P1R", "1024"}};
                       return f;
                   },
                   {{9, 500}},
                   1024,
                   2},
        LayoutCase{"SupplementalTextAddsOnlyWhatThePrimaryLacks",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}, "4096"), {{2000}});
                       // Two ranges for the same parameter, told apart by the result: the primary
                       // TEXT's 4096 gives 2000 x 1024 / 4096 = 500, while the supplement's 2048
                       // would give 1000.
                       f.keywords = {{"$p1r", "2048"}};
                       f.supplementalKeywords = {"$p1r"};
                       return f;
                   },
                   {{500}},
                   1024,
                   2},
        LayoutCase{"Fcs20DoubledDelimiterIsAnEmptyValue",
                   [] {
                       auto f = integers("FCS2.0", "1,2", parameters({"16"}), {{9}});
                       // The empty value leaves two delimiters side by side. Taken as an escaped
                       // delimiter they would join $INST and $FIL into one name, and the pairs
                       // after them would shift.
                       f.keywords = {{"$INST", ""}, {"$FIL", "a.fcs"}};
                       return f;
                   },
                   {{9}},
                   1024,
                   2},
        LayoutCase{"Fcs31DoubledDelimiterIsAnEscape",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}});
                       // The second value ends in an escaped delimiter, so with the closing one
                       // three stand in a row. The first two make one slash of the value and the
                       // third ends it; pairing them the other way would end the value too early.
                       f.keywords = {{"$P1F", "488//10"}, {"$COM", "a//"}};
                       return f;
                   },
                   {{9}},
                   1024,
                   2},
        LayoutCase{"Fcs31WrittenWithEmptyValuesIsReadByTheOtherRule",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}});
                       f.omitKeywords = {"$PAR"};
                       // Written as $INST, two delimiters, then $PAR. By the escape rule the two
                       // names become one and $PAR is lost, and since the writer's own $PAR is
                       // left out, there is no other. The file loads because the reader then tries
                       // the rule with empty values.
                       f.keywords = {{"$INST", ""}, {"$PAR", "1"}};
                       return f;
                   },
                   {{9}},
                   1024,
                   2},
        LayoutCase{"CountsZeroPaddedToMoreThanTenDigits",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}, {10}});
                       // The digits are counted by value and not by length: thirteen or more
                       // characters still mean 2 and 1. Blanks at either side are ignored.
                       f.keywords = {{"$TOT", " 0000000000002"}, {"$PAR", "00000000000001 "}};
                       return f;
                   },
                   {{9}, {10}},
                   1024,
                   2},
        LayoutCase{"DataOffsetsZeroPaddedToTwentyDigits",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}, {10}});
                       f.dataOffsetsOnlyInText = true;
                       // Written once to learn where DATA lands with offsets of that width.
                       f.keywords = {{"$BEGINDATA", std::string(20, '0')}};
                       const std::string start = std::to_string(test::buildStandardFcs(f).dataStart);
                       // Padding to the same twenty characters keeps TEXT as long as in the trial,
                       // so the offset learned there is still true. A start of three digits gets
                       // seventeen zeros in front.
                       f.keywords = {{"$BEGINDATA", std::string(20 - start.size(), '0') + start}};
                       return f;
                   },
                   {{9}, {10}},
                   1024,
                   2},
        LayoutCase{"KeysInAnyCaseWithBlanks",
                   [] {
                       auto f = integers("FCS3.1", "1,2", parameters({"16"}), {{9}});
                       f.omitKeywords = {"$PAR"};
                       // Keys are compared without their blanks and without regard to case, so
                       // both entries mean the same keyword. The first one counts: the file loads
                       // with 1 parameter, not 7.
                       f.keywords = {{" $par ", "1"}, {"$PAR", "7"}};
                       return f;
                   },
                   {{9}},
                   1024,
                   2}),
    caseName<LayoutCase>);

// ---------------------------------------------------------------------------
// One value of one parameter at the boundaries of its channel mapping.

struct ChannelCase {
    std::string name;
    char type;
    std::string bits;
    std::string range;
    std::string amplification;
    // Held as a double for all types. Integers above 2 to the power 53 are rounded to the nearest
    // double before they are written, so a row can't rely on their last digits.
    double value;
    std::int32_t channel;
    // The default lets rows that need no extra keyword end after the channel.
    test::Keywords keywords = {};
};

class Channels : public StandardTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(Channels, MapTheValue) {
    const ChannelCase& c = GetParam();
    test::StandardFcs f;
    f.dataType = c.type;
    f.parameters = {{c.bits, c.range, c.amplification}};
    f.keywords = c.keywords;
    // The cast needs a value from 0 to below 2 to the power 64; a negative or larger one has no
    // defined result, so integer rows must stay within that.
    if (c.type == 'I')
        f.integers = {{static_cast<std::uint64_t>(c.value)}};
    else
        f.reals = {{c.value}};

    ASSERT_EQ(read3(write(f)), "");
    EXPECT_EQ(store->events[0][0], c.channel);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, Channels,
    testing::Values(
        ChannelCase{"IntegerTopOfAScaledRange", 'I', "16", "4096", "", 4095, 1023},
        ChannelCase{"IntegerFirstOfChannelOne", 'I', "16", "4096", "", 4, 1},
        ChannelCase{"IntegerLastOfChannelZero", 'I', "16", "4096", "", 3, 0},
        ChannelCase{"IntegerRangeRoundedUp", 'I', "16", "1024.5", "", 1024, 1023},
        // On the log scale too the range is rounded up: 4097, not 4096.5
        // (which would give 793).
        ChannelCase{"IntegerLogScaleRangeRoundedUp", 'I', "16", "4096.5", "", 513, 792},
        ChannelCase{"IntegerMaskedToTheRangeBits", 'I', "16", "1000", "", 0xFFFF, 1023},
        ChannelCase{"IntegerFullWidthRangeIsNotMasked", 'I', "16", "65536", "", 65535, 1023, {{"$P1D", "Linear"}}},
        ChannelCase{"IntegerRangeOneNeitherMasksNorScales", 'I', "16", "1", "", 700, 700},
        ChannelCase{"IntegerExponentRange", 'I', "32", "1.6777216E7", "", 16777215, 1023, {{"$P1D", "Linear"}}},
        // The product of a 32-bit value and the channels in 64 bits, divided
        // by a range that is no power of two; then one that needs 128 bits.
        ChannelCase{"IntegerOfThirtyTwoBitsOverAnOddRange", 'I', "32", "3000000000", "", 2999999999, 1023,
                    {{"$P1D", "Linear"}}},
        ChannelCase{"IntegerOfSixtyFourBitsOverTheFullWidth", 'I', "64", "18446744073709551616", "",
                    9223372036854775813.0, 512, {{"$P1D", "Linear"}}},
        ChannelCase{"IntegerMaskedBeforeTheLogScale", 'I', "32", "1048576", "", 0xFFF00000 | 1048575, 1023},
        ChannelCase{"IntegerLogAmplifiedStaysLinear", 'I', "32", "1048576", "4,1", 1024, 1},
        ChannelCase{"FloatLogAmplifiedWideRangeKeepsItsDecades", 'F', "32", "262144", "4,1", 10, 256},
        ChannelCase{"FloatWideLinearRequestIsScaled", 'F', "32", "262144", "", 256, 1, {{"$P1D", "Linear"}}},
        ChannelCase{"FloatJustBelowAChannel", 'F', "32", "1024", "", 1023.999, 1023},
        ChannelCase{"FloatNegative", 'F', "32", "1024", "", -0.001, -1},
        ChannelCase{"FloatNaN", 'F', "32", "1024", "", kNaN, -1},
        ChannelCase{"FloatInfinity", 'F', "32", "1024", "", kInfinity, -1},
        ChannelCase{"FloatTooLargeIsClamped", 'F', "32", "1024", "", 1e30, 2147483647},
        ChannelCase{"FloatTooSmallIsClamped", 'F', "32", "1024", "", -1e30, -2147483647 - 1},
        ChannelCase{"FloatLinearRange", 'F', "32", "100", "0,0", 50, 512},
        ChannelCase{"FloatLogOneIsZero", 'F', "32", "1024", "4,0", 1, 0},
        ChannelCase{"FloatLogOneDecade", 'F', "32", "1024", "4,0", 10, 256},
        ChannelCase{"FloatLogWithOffset", 'F', "32", "1024", "4.0,0.1", 1, 256},
        ChannelCase{"FloatLogTopIsOutside", 'F', "32", "1024", "4,0", 10000, 1024},
        ChannelCase{"FloatLogZero", 'F', "32", "1024", "4,0", 0, -1},
        ChannelCase{"MalformedAmplificationIsLinear", 'F', "32", "1024", "4;1", 10, 10},
        ChannelCase{"DoubleLog", 'D', "64", "1024", " 2 , 1 ", 100, 1024}),
    caseName<ChannelCase>);

// ---------------------------------------------------------------------------
// Wide linear values on the log scale: four decades ending at the range,
// here 1000000, whose ten-thousandth (100) every type can hold exactly.

struct LogScaleCase {
    std::string name;
    char type;
    double value;
    std::int32_t channel;
};

class LogScaleChannels : public StandardTest, public testing::WithParamInterface<LogScaleCase> {};

// The channel and the line in the log are both checked, because the line is what tells a user
// which rule was applied. The formula is 1024 + 256 x log10(value / range), with 0 for what lies
// below the four decades.
TEST_P(LogScaleChannels, EndAtTheTopOfTheRange) {
    const LogScaleCase& c = GetParam();
    test::StandardFcs f;
    f.dataType = c.type;
    // Integers and floats use 32 bits and doubles 64. The width must fit the type, since a float
    // or a double has one size only.
    f.parameters = {{c.type == 'I' ? "32" : c.type == 'F' ? "32" : "64", "1000000", ""}};
    if (c.type == 'I')
        f.integers = {{static_cast<std::uint64_t>(c.value)}};
    else
        f.reals = {{c.value}};

    ASSERT_EQ(read3(write(f)), "");
    EXPECT_EQ(store->events[0][0], c.channel);
    EXPECT_THAT(log.lines, testing::Contains("Parameter 1: channel = 1024 + 256 x log10(value / 1000000)"));
}

// Builds the same rows for each type, with the type's label in front so that the names stay
// unique. Traced for 2000: log10(0.002) is about -2.699, times 256 is about -690.9, and 1024 less
// that is 333.1, so channel 333. For 100 the sum is exactly 0.
std::vector<LogScaleCase> logScaleRows() {
    std::vector<LogScaleCase> rows;
    // The pairs deduce their second member as a plain character pointer, so labels of different
    // length still have one type, as the braced list requires.
    for (const auto& [type, label] : {std::pair{'I', "Integer"}, std::pair{'F', "Float"}, std::pair{'D', "Double"}}) {
        const std::string t = label;
        rows.push_back({t + "Zero", type, 0, 0});
        rows.push_back({t + "JustBelowATenThousandth", type, 99, 0});
        rows.push_back({t + "AtATenThousandth", type, 100, 0});
        rows.push_back({t + "InTheSecondDecade", type, 2000, 333});
        rows.push_back({t + "JustBelowTheTop", type, 999999, 1023});
        rows.push_back({t + "AtTheTopIsOutside", type, 1000000, 1024});
        // Integers end here because the remaining rows don't apply to them. There is no NaN,
        // infinity or fraction, and twice the top would be masked first: 2000000 cut to 20 bits is
        // 951424, which lies below the top again.
        if (type == 'I') {
            // Masked to 20 bits first, so still near the top.
            rows.push_back({t + "AboveTheTopWithinTheMask", type, 1048575, 1029});
            rows.push_back({t + "FlagBitsAboveTheMask", type, 0xFFF00000U | 2000, 333});
            continue;
        }
        // Values above the top are not cut off at the last channel: log10(2) x 256 is 77.06, so
        // this one lands at 1101, outside the channels.
        rows.push_back({t + "TwiceTheTop", type, 2000000, 1101});
        // A finite value below 0 would put the load on the logicle scale;
        // minus infinity does not.
        rows.push_back({t + "JustBelowATenThousandthInFractions", type, 99.99, 0});
        // NaN has a channel of its own choosing, -1, while the infinities go to the ends of the
        // scale: the largest 32-bit integer above, and 0 below.
        rows.push_back({t + "NaN", type, kNaN, -1});
        rows.push_back({t + "PlusInfinity", type, kInfinity, 2147483647});
        rows.push_back({t + "MinusInfinity", type, -kInfinity, 0});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, LogScaleChannels, testing::ValuesIn(logScaleRows()), caseName<LogScaleCase>);

// ---------------------------------------------------------------------------
// The rule each loaded parameter's line names, numbers as the file writes
// them.

struct RuleCase {
    std::string name;
    char type;
    // Width, range and amplification as the file writes them. Blanks in these texts are on
    // purpose, as the line in the log must come out without them.
    test::StandardParameter parameter;
    test::Keywords keywords;
    std::string line;
};

class RuleLines : public StandardTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(RuleLines, NameTheChannelRule) {
    const RuleCase& c = GetParam();
    test::StandardFcs f;
    f.dataType = c.type;
    f.parameters = {c.parameter};
    f.keywords = c.keywords;
    // The value 1 lies within the channels under each rule of the table. So no count of values
    // outside follows, and the parameter's line is the last one.
    if (c.type == 'I')
        f.integers = {{1}};
    else
        f.reals = {{1}};

    ASSERT_EQ(read3(write(f)), "");
    const std::vector<std::string> lines = standardLines();
    // One line naming the standard reading, one describing the file, three with the sizes and one
    // for the single parameter. The check also guards the use of the last line below.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines.back(), c.line);
}

// The range appears in the file's own spelling, so 1.0E3 stays 1.0E3, while the choice of rule
// uses the number rounded up: 4096 is still linear, 4096.5 counts as 4097 and goes on the log
// scale. Integers within 1024 channels show the plain value, whereas floats of the same range show
// the factor 1024 / 1024. An amplification of 0,0 counts as none.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleLines,
    testing::Values(
        RuleCase{"IntegersWithinTheChannels", 'I', {"16", "1024", ""}, {}, "Parameter 1: channel = value"},
        RuleCase{"IntegersScaledLinearly", 'I', {"16", " 4096 ", ""}, {}, "Parameter 1: channel = value x 1024 / 4096"},
        RuleCase{"WideIntegersAskingForLinear",
                 'I',
                 {"32", "1048576", ""},
                 {{"$P1D", "Linear,0,1048576"}},
                 "Parameter 1: channel = value x 1024 / 1048576"},
        RuleCase{"LogAmplifiedIntegersKeepTheLinearRule",
                 'I',
                 {"32", "1048576", "4,1"},
                 {},
                 "Parameter 1: channel = value x 1024 / 1048576"},
        RuleCase{"FloatsLinear", 'F', {"32", "1024", ""}, {}, "Parameter 1: channel = value x 1024 / 1024"},
        RuleCase{
            "FloatsOfExactly4096Linear", 'F', {"32", "4096", ""}, {}, "Parameter 1: channel = value x 1024 / 4096"},
        RuleCase{"WideFloatsAskingForLinear",
                 'F',
                 {"32", "262144", ""},
                 {{"P1DISPLAY", "LIN"}},
                 "Parameter 1: channel = value x 1024 / 262144"},
        RuleCase{"DoublesLinearInTheFilesOwnNumberText",
                 'D',
                 {"64", "1.0E3", ""},
                 {},
                 "Parameter 1: channel = value x 1024 / 1.0E3"},
        RuleCase{
            "LogAmplified", 'F', {"32", "1024", "4,0.01"}, {}, "Parameter 1: channel = 1024 x log10(value / 0.01) / 4"},
        RuleCase{"LogAmplifiedOffsetZeroReadsAsOne",
                 'D',
                 {"64", "1024", " 4.0 , 0 "},
                 {},
                 "Parameter 1: channel = 1024 x log10(value / 1) / 4.0"},
        RuleCase{"WideIntegersOnTheLogScaleWithNameAndStain",
                 'I',
                 {"32", "1048576", ""},
                 {{"$P1N", "SSC-A"}, {"$P1S", "CD4 FITC"}},
                 "Parameter 1 is SSC-A (CD4 FITC): channel = 1024 + 256 x log10(value / 1048576)"},
        RuleCase{"IntegersJustAboveTheWideLimitOnceRoundedUp",
                 'I',
                 {"16", "4096.5", ""},
                 {},
                 "Parameter 1: channel = 1024 + 256 x log10(value / 4096.5)"},
        RuleCase{"WideFloatsOnTheLogScale",
                 'F',
                 {"32", "262144.0", "0,0"},
                 {},
                 "Parameter 1: channel = 1024 + 256 x log10(value / 262144.0)"},
        RuleCase{"WideDoublesOnTheLogScale",
                 'D',
                 {"64", "4.2E5", ""},
                 {},
                 "Parameter 1: channel = 1024 + 256 x log10(value / 4.2E5)"}),
    caseName<RuleCase>);

// ---------------------------------------------------------------------------
// Which keyword asks for the linear rule: "$PnD" first, "PnDISPLAY" where
// "$PnD" is missing or names neither scale. A value of 256 of the range
// 262144 is channel 1 linearly and 253 on the log scale.

struct DisplayCase {
    std::string name;
    test::Keywords keywords;
    bool linear;
};

class DisplayKeywords : public StandardTest, public testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayKeywords, ChooseTheScale) {
    const DisplayCase& c = GetParam();
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = {{"32", "262144", ""}};
    f.keywords = c.keywords;
    f.reals = {{256}};

    ASSERT_EQ(read3(write(f)), "");
    // Linearly 256 x 1024 / 262144 is 1. On the log scale the quotient is 1 / 1024, whose
    // logarithm is about -3.0103, and 1024 - 770.6 gives 253. The two results are far apart, so
    // rounding can't confuse them.
    EXPECT_EQ(store->events[0][0], c.linear ? 1 : 253);
}

// The two keywords have different words for the same wish: Linear in the newer one, LIN in the
// older. Each word counts in its own keyword only, so Lin in the first and Linear in the second
// are treated as naming no scale. Blanks are dropped even inside the word, and case does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayKeywords,
    testing::Values(DisplayCase{"NoneGivesTheLogScale", {}, false},
                    DisplayCase{"Linear", {{"$P1D", "Linear,0,262144"}}, true},
                    DisplayCase{"LinearInAnyCaseWithBlanks", {{"$P1D", " lin EAR "}}, true},
                    DisplayCase{"Logarithmic", {{"$P1D", "Logarithmic,4,0.1"}}, false},
                    DisplayCase{"LogarithmicOutranksAnOldLin", {{"$P1D", "Logarithmic"}, {"P1DISPLAY", "LIN"}}, false},
                    DisplayCase{"LinearOutranksAnOldLog", {{"$P1D", "Linear"}, {"P1DISPLAY", "LOG"}}, true},
                    DisplayCase{"MalformedLeavesItToTheOldKeyword", {{"$P1D", "Lin"}, {"P1DISPLAY", "LIN"}}, true},
                    DisplayCase{"MalformedAlone", {{"$P1D", "Lin"}}, false},
                    DisplayCase{"BlankLeavesItToTheOldKeyword", {{"$P1D", " "}, {"P1DISPLAY", "LIN"}}, true},
                    DisplayCase{"OldLin", {{"P1DISPLAY", "LIN"}}, true},
                    DisplayCase{"OldLinInAnyCaseWithBlanks", {{"p1display", " l In "}}, true},
                    DisplayCase{"OldLog", {{"P1DISPLAY", "LOG"}}, false},
                    DisplayCase{"OldOther", {{"P1DISPLAY", "Linear"}}, false},
                    DisplayCase{"OldKeywordWithADollarIsNotIt", {{"$P1DISPLAY", "LIN"}}, false},
                    DisplayCase{"AnotherParametersKeyword", {{"$P2D", "Linear"}, {"P2DISPLAY", "LIN"}}, false}),
    caseName<DisplayCase>);

// ---------------------------------------------------------------------------
// Names and stains as the parameter's line shows them.

struct NameCase {
    std::string name;
    test::Keywords keywords;
    std::string line;
};

class NameLines : public StandardTest, public testing::WithParamInterface<NameCase> {};

TEST_P(NameLines, ShowNameAndStain) {
    const NameCase& c = GetParam();
    test::StandardFcs f;
    f.parameters = {{"16", "1024", ""}};
    f.keywords = c.keywords;
    f.integers = {{1}};

    ASSERT_EQ(read3(write(f)), "");
    // Stops the test before the line below asks an empty vector for its last element.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), c.line);
}

// Exactly 64 bytes, the longest name or stain that is shown in full, so one more character tests
// the cut.
const std::string k64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Blanks are removed first and the length is cut afterwards. A blank that happens to be the 64th
// byte therefore stays, and blanks in front use up none of the 64. In the row with control bytes
// the literal is split in two because a hexadecimal escape takes all hex digits that follow:
// written together, \x01 and b would be read as the single byte 1b.
INSTANTIATE_TEST_SUITE_P(
    Table, NameLines,
    testing::Values(
        NameCase{"Missing", {}, "Parameter 1: channel = value"},
        NameCase{"Empty", {{"$P1N", ""}}, "Parameter 1: channel = value"},
        NameCase{"OnlyBlanks", {{"$P1N", "   "}, {"$P1S", " "}}, "Parameter 1: channel = value"},
        NameCase{"NameWithoutItsBlanks", {{"$P1N", "  FSC-A "}}, "Parameter 1 is FSC-A: channel = value"},
        NameCase{"NameAndStain",
                 {{"$P1N", "FL1-A"}, {"$P1S", " CD4 FITC "}},
                 "Parameter 1 is FL1-A (CD4 FITC): channel = value"},
        NameCase{"StainWithoutName", {{"$P1S", "CD8 PE"}}, "Parameter 1 (CD8 PE): channel = value"},
        NameCase{"KeysInAnyCase", {{"$p1n", "fsc"}, {"$p1s", "none"}}, "Parameter 1 is fsc (none): channel = value"},
        NameCase{"ControlBytesShownAsQuestionMarks",
                 {{"$P1N", std::string("a\x01"
                                       "b\x7f")}},
                 "Parameter 1 is a?b?: channel = value"},
        NameCase{"TabIsNoBlank", {{"$P1N", "\tSSC\t"}}, "Parameter 1 is ?SSC?: channel = value"},
        NameCase{"LongerThan64BytesIsCut",
                 {{"$P1N", k64 + "XYZ"}, {"$P1S", "s" + k64}},
                 "Parameter 1 is " + k64 + " (s" + k64.substr(0, 63) + "): channel = value"},
        NameCase{"BlankAtTheCutStays",
                 {{"$P1N", "  " + k64.substr(0, 63) + " tail"}},
                 "Parameter 1 is " + k64.substr(0, 63) + " : channel = value"},
        NameCase{"AnotherParametersName", {{"$P2N", "FSC-A"}}, "Parameter 1: channel = value"}),
    caseName<NameCase>);

// ---------------------------------------------------------------------------
// Files of more than 20 parameters load parameters 1 to 20; the values of the
// others are skipped. Those lie outside the channels here, so they would
// show in the "outside" count if they were decoded.

struct ManyParametersCase {
    std::string name;
    int parameters;
    int events;
};

class ManyParameters : public StandardTest, public testing::WithParamInterface<ManyParametersCase> {};

// Builds a file whose values tell their place: parameter p of event e, both from 0, holds 10 x p +
// e % 7. So parameter 20 of the first event is 190, and a shift by one parameter or one event
// changes what is read. The count of parameters must not be 0, because it is used as a divisor.
test::StandardFcs manyParameters(int parameters, int events) {
    test::StandardFcs f;
    f.parameters.assign(static_cast<std::size_t>(parameters), {"16", "1024", ""});
    // Makes parameter 21, the first that is not loaded, wider than the others. A reader that
    // skipped the rest by assuming 2 bytes each would be right for the first event and off by two
    // bytes from the second. The remainder keeps the index valid for files of 20 parameters or
    // fewer.
    f.parameters[20 % static_cast<std::size_t>(parameters)].bits = "32";
    for (int e = 0; e < events; ++e) {
        std::vector<std::uint64_t> values;
        for (int p = 0; p < parameters; ++p)
            values.push_back(p < 20 ? static_cast<std::uint64_t>(10 * p + e % 7) : 0xFFFFU);
        f.integers.push_back(values);
    }
    // Names each parameter after its number, so the log shows whether a line belongs to the
    // parameter it claims.
    for (int p = 1; p <= parameters; ++p)
        f.keywords.emplace_back("$P" + std::to_string(p) + "N", "P" + std::to_string(p));
    return f;
}

TEST_P(ManyParameters, LoadTheFirstTwenty) {
    const ManyParametersCase& c = GetParam();
    const std::string path = write(manyParameters(c.parameters, c.events));
    const std::string total = std::to_string(c.parameters);

    ASSERT_EQ(read3(path), "");

    // The event count the store should have after readFcs3, which loads the first 32000 of a
    // longer file.
    const int loaded = std::min(c.events, 32000);
    EXPECT_EQ(store->parameterCount, 20);
    EXPECT_EQ(store->eventCount, loaded);
    // The file has a 4-byte parameter too, but it is not among the twenty loaded, so the width
    // reported is 2.
    EXPECT_EQ(store->bytesPerValue, 2);
    EXPECT_EQ(store->events[0][1], 1);
    // The last cell of the loaded block. For 32000 events the last index is 31999, and 31999 % 7
    // is 2, so 192 is expected.
    EXPECT_EQ(store->events[19][loaded - 1], 190 + (loaded - 1) % 7);
    // The marker can be looked for only where a load ends before the limit of 32000 events; behind
    // a full row there is no event cell to examine.
    if (loaded < 32000) {
        EXPECT_EQ(store->events[19][loaded], kUntouched);
    }
    // The line describing the file covers all its parameters, hence 16/32 bits and the full count,
    // while the size lines after it cover the twenty loaded. The order of the lines is part of
    // what is checked.
    std::vector<std::string> expected = {
        "Read by the FCS standard (simple reading: Invalid numeric input)",
        "FCS3.1, " + std::to_string(c.events) + " events, " + total + " parameters, I 16/32 bits, byte order 1,2,3,4",
        "Data Byte Size is         2", "Channel Size is      1024", "Number of Parameters is        20"};
    if (c.events > 32000)
        expected.push_back("Only events 1 to 32000 of " + std::to_string(c.events) + " are loaded");
    expected.push_back("Only parameters 1 to 20 of " + total + " are loaded");
    for (int p = 1; p <= 20; ++p)
        expected.push_back("Parameter " + std::to_string(p) + " is P" + std::to_string(p) + ": channel = value");
    EXPECT_THAT(standardLines(), ElementsAreArray(expected));

    // The series run loads the same twenty, or refuses a longer file.
    auto silent = std::make_unique<TSampleStore>();
    silent->fileSelected = true;
    // The two readers differ here: readFcs3 loads the first 32000 events and says so in the log,
    // while readFcs4, which has no log to say it in, refuses the file.
    if (c.events > 32000) {
        EXPECT_THAT([&] { readFcs4(*silent, path); },
                    ThrowsMessage<RunError>(
                        StrEq("Too many events (" + std::to_string(c.events) + "); at most 32000 can be loaded")));
        return;
    }
    readFcs4(*silent, path);
    EXPECT_EQ(silent->parameterCount, 20);
    // Compares the loaded events of each parameter byte by byte. The cells behind them are left
    // out, because this store was not filled with the marker and would differ there.
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(std::memcmp(silent->events[p], store->events[p], sizeof(std::int32_t) * loaded), 0) << p;
}

INSTANTIATE_TEST_SUITE_P(Table, ManyParameters,
                         testing::Values(ManyParametersCase{"TwentyOne", 21, 3},
                                         ManyParametersCase{"TwentySeven", 27, 5},
                                         ManyParametersCase{"ThirtyEight", 38, 2},
                                         ManyParametersCase{"ThirtyEightOfMoreThan32000Events", 38, 32003}),
                         caseName<ManyParametersCase>);

// The channels follow the loaded parameters only; the checks cover all.
TEST_F(StandardTest, ChannelCountComesFromTheLoadedParameters) {
    test::StandardFcs f;
    f.parameters.assign(20, {"8", "256", ""});
    // The 21st parameter is wider and has a larger range than the rest. If it counted, the store
    // would show 2 bytes and more channels.
    f.parameters.push_back({"16", "65536", ""});
    // The order has to fit the widest parameter in the file, loaded or not, so it lists two bytes.
    f.byteOrder = "1,2";
    f.integers = {std::vector<std::uint64_t>(21, 200)};

    ASSERT_EQ(read3(write(f)), "");
    EXPECT_EQ(store->channelCount, 256);
    EXPECT_EQ(store->bytesPerValue, 1);
    EXPECT_EQ(store->events[19][0], 200);
}

TEST_F(StandardTest, ChecksCoverEveryParameterOfTheFile) {
    test::StandardFcs f = manyParameters(22, 2);
    f.omitKeywords = {"$P22B"};
    EXPECT_EQ(read3(write(f)), "Keyword $P22B is missing");

    // Starts from a new description, since the keyword left out above would otherwise stay left
    // out.
    f = manyParameters(22, 2);
    f.keywords.emplace_back("$P21B", "12");
    // Raising the count to 3 makes DATA too short for whole bytes, so the 12 bits must be packed.
    // Both faults are then present, and the message about packed values has to come first.
    f.keywords.emplace_back("$TOT", "3");
    EXPECT_EQ(read3(write(f)), "$P21B is 12: packed values cannot be loaded");

    f = manyParameters(22, 2);
    f.keywords.emplace_back("$TOT", "3");
    // An event is 21 values of 2 bytes and one of 4, together 46 bytes, so three need 138. The two
    // events in the file have 92. The sum includes the parameters that are not loaded.
    EXPECT_THAT(read3(write(f)), testing::StartsWith("The DATA segment is too short: 3 events need 138 bytes"));
}

// A "$BYTEORD" other than 1,2,... or ...,2,1 describes values of its own
// length; these bytes are written out by hand, not by the test writer.
TEST_F(StandardTest, ReadsBytesInTheOrderTheFileGives) {
    struct HandWritten {
        std::string byteOrder;
        std::vector<test::StandardParameter> parameters;
        std::string data;
        std::vector<std::int32_t> channels;
    };
    // The number at each place is the rank of that byte, 1 being the lowest. With 2,1,4,3 the
    // bytes 02 03 00 00 give 2 x 256 + 3 = 515; with 3,4,1,2 the bytes 00 00 03 02 give the same.
    // The lengths are passed along because the data contains zero bytes, at which a string made
    // from the literal alone would end.
    const std::vector<HandWritten> files = {
        {"2,1,4,3",
         parameters({"32", "32"}),
         std::string("\x02\x03\x00\x00"
                     "\x03\xE8\x00\x00",
                     8),
         {515, 1000}},
        {"3,4,1,2", parameters({"32"}), std::string("\x00\x00\x03\x02", 4), {515}},
        {"1,2,3,4",
         parameters({"8", "16", "32"}),
         std::string("\xC8"
                     "\xE8\x03"
                     "\x03\x00\x00\x00",
                     7),
         {200, 1000, 3}},
        {"4,3,2,1",
         parameters({"8", "16", "32"}),
         std::string("\xC8"
                     "\x03\xE8"
                     "\x00\x00\x00\x03",
                     7),
         {200, 1000, 3}},
    };
    for (const HandWritten& h : files) {
        test::StandardFcs f;
        f.byteOrder = h.byteOrder;
        f.parameters = h.parameters;
        // Zeros as placeholders: they give DATA its right length and position, and the bytes
        // written by hand take their place below.
        f.integers = {std::vector<std::uint64_t>(h.parameters.size(), 0)};
        test::StandardBytes b = test::buildStandardFcs(f);
        // The replacement must have exactly the size of the placeholder. A longer one would run
        // over whatever follows DATA, and a shorter one would leave zeros behind.
        ASSERT_EQ(b.data.size(), h.data.size());
        b.bytes.replace(static_cast<std::size_t>(b.dataStart), h.data.size(), h.data);
        const std::string path = dir.file("hand.fcs");
        test::writeBytes(path, b.bytes);

        ASSERT_EQ(read3(path), "") << h.byteOrder;
        for (std::size_t p = 0; p < h.channels.size(); ++p)
            EXPECT_EQ(store->events[p][0], h.channels[p]) << h.byteOrder << " parameter " << p + 1;
    }
}

// ---------------------------------------------------------------------------
// Which files are read by the standard at all.

struct QualifyCase {
    std::string name;
    // Takes the bytes of a file that loads and returns the damaged ones. It gets the layout as
    // well, so a row can compute a field from the real offsets.
    std::function<std::string(const test::StandardBytes&)> bytes;
    // The outcome: "" for a load, else the message.
    std::string message;
};

class Qualify : public StandardTest, public testing::WithParamInterface<QualifyCase> {};

TEST_P(Qualify, OnlyFcsFilesAreReadByTheStandard) {
    const QualifyCase& c = GetParam();
    test::StandardFcs f;
    f.textStart = 256;
    f.integers = {{1, 2, 3}};
    const test::StandardBytes good = test::buildStandardFcs(f);
    const std::string path = dir.file("q.fcs");
    test::writeBytes(path, c.bytes(good));

    EXPECT_EQ(read3(path), c.message);
    // A rejected row must end with the simple reading's message and without the line naming the
    // standard reading. An accepted one must have that line, which shows that the load did not
    // come from the simple reading.
    const bool standard = !standardLines().empty();
    EXPECT_EQ(standard, c.message.empty());
}

// Overwrites as many bytes as the new text has, in a copy, so the length stays the same and the
// other offsets remain true. A position beyond the end throws.
std::string replaced(std::string bytes, std::size_t at, const std::string& with) {
    return bytes.replace(at, with.size(), with);
}

// The simple reading's message for files whose TEXT starts at 256. It stands alone where a file
// does not qualify, and in brackets in the log line where the standard reading follows.
const std::string kNoTot = "No $TOT keyword found, so the event count is unknown";

// In the HEADER the six offsets are right-aligned fields of eight characters from byte 10, so 10
// and 18 are the start and end of TEXT and 50 is the end of ANALYSIS. The last field ends at byte
// 57. That is why 57 bytes are one too few for a HEADER, and why TEXT can't start at 57.
INSTANTIATE_TEST_SUITE_P(
    Table, Qualify,
    testing::Values(
        QualifyCase{"Valid", [](const test::StandardBytes& b) { return b.bytes; }, ""},
        QualifyCase{"OtherVersion", [](const test::StandardBytes& b) { return replaced(b.bytes, 0, "FCS4.0"); },
                    kNoTot},
        QualifyCase{"LetterInAField", [](const test::StandardBytes& b) { return replaced(b.bytes, 50, "   x    "); },
                    "Invalid numeric input"},
        QualifyCase{"InnerBlankInAFieldIsRemoved",
                    [](const test::StandardBytes& b) { return replaced(b.bytes, 50, "0 0     "); }, ""},
        QualifyCase{"TextStartInsideTheHeader",
                    [](const test::StandardBytes& b) { return replaced(b.bytes, 10, "      57"); }, kNoTot},
        QualifyCase{"TextEndAtTheFileEnd",
                    [](const test::StandardBytes& b) {
                        // Offsets count from 0 and name the last byte, so the file's size is one
                        // past the last possible end. The blanks in front fill the field to its
                        // eight characters.
                        return replaced(b.bytes, 18,
                                        std::string(8 - std::to_string(b.bytes.size()).size(), ' ') +
                                            std::to_string(b.bytes.size()));
                    },
                    kNoTot},
        QualifyCase{"TextEndBeforeItsLastDelimiter",
                    [](const test::StandardBytes& b) {
                        // One less than the true end, so the closing delimiter lies outside TEXT.
                        // The last value then ends with the segment, and the file still loads.
                        const std::string end = std::to_string(b.textEnd - 1);
                        return replaced(b.bytes, 18, std::string(8 - end.size(), ' ') + end);
                    },
                    ""},
        QualifyCase{"Only57Bytes", [](const test::StandardBytes& b) { return b.bytes.substr(0, 57); }, kNoTot}),
    caseName<QualifyCase>);

// ---------------------------------------------------------------------------
// Each reason the standard reading refuses a file; the store stays as the
// simple reading left it and only the line naming the standard reading is
// logged.

struct RefusalCase {
    std::string name;
    // Changes a description that would load as it is, so the message is due to this one change.
    std::function<void(test::StandardFcs&)> change;
    std::string message;
};

class Refusals : public StandardTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndTheReadingWithTheirMessage) {
    const RefusalCase& c = GetParam();
    test::StandardFcs f;
    f.textStart = 256; // the simple reading fails with no "$TOT"
    f.integers = {{1, 2, 3}, {4, 5, 6}};
    c.change(f);
    // Numbers that differ from what this file would give: it has two events of three 2-byte
    // values. If a refused file had written any of them, the checks below would show it.
    store->eventCount = 55;
    store->parameterCount = 4;
    store->channelCount = 256;
    store->bytesPerValue = 1;

    EXPECT_EQ(read3(write(f)), c.message);

    // A single line: the refusal comes before the file is described, so nothing about sizes or
    // parameters may have been logged.
    EXPECT_THAT(standardLines(), ElementsAreArray({"Read by the FCS standard (simple reading: " + kNoTot + ")"}));
    EXPECT_EQ(store->eventCount, 55);
    EXPECT_EQ(store->parameterCount, 4);
    EXPECT_EQ(store->channelCount, 256);
    EXPECT_EQ(store->bytesPerValue, 1);
    EXPECT_EQ(store->events[0][0], kUntouched);
}

using Change = std::function<void(test::StandardFcs&)>;

// A keyword given this way takes the place of the writer's own, as with $TOT, where the file still
// has two events but states another number. Key and value are captured by copy, since the returned
// function runs long after this call.
Change set(std::string key, std::string value) {
    return [key, value](test::StandardFcs& f) { f.keywords.emplace_back(key, value); };
}

// Leaves a keyword out of the file altogether, which is a different case from one that is present
// with a bad value.
Change omit(std::string key) {
    return [key](test::StandardFcs& f) { f.omitKeywords.push_back(key); };
}

// The row on short DATA can be checked by hand: three events of three 2-byte values need 18 bytes,
// and from byte 533 to the file's 545 there are 12, enough for two. Those two positions depend on
// the length of the TEXT the test writer makes, so changing the keywords it writes changes this
// message. Values are shown trimmed and, for the mode and the data type, in capitals.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        RefusalCase{"NotListMode", set("$MODE", " c"), "Only list mode data can be loaded ($MODE is C)"},
        RefusalCase{"ControlByteInAValue", set("$MODE", "\x01"), "Only list mode data can be loaded ($MODE is ?)"},
        RefusalCase{"ParMissing", omit("$PAR"), "Keyword $PAR is missing"},
        RefusalCase{"ParNotANumber", set("$PAR", "three"), "Keyword $PAR is not a number (three)"},
        RefusalCase{"TotMissing", omit("$TOT"), "Keyword $TOT is missing"},
        RefusalCase{"TotNotANumber", set("$TOT", "2e3"), "Keyword $TOT is not a number (2e3)"},
        RefusalCase{"TotBeyond32Bits", set("$TOT", "2147483648"), "Keyword $TOT is not a number (2147483648)"},
        RefusalCase{"DataTypeMissing", omit("$DATATYPE"), "Keyword $DATATYPE is missing"},
        RefusalCase{"ByteOrderMissing", omit("$BYTEORD"), "Keyword $BYTEORD is missing"},
        RefusalCase{"AsciiData", set("$DATATYPE", "a"), "Data type A cannot be loaded"},
        RefusalCase{"RangeMissing", omit("$P2R"), "Keyword $P2R is missing"},
        RefusalCase{"RangeNotANumber", set("$P2R", "-1024"), "Keyword $P2R is not a number (-1024)"},
        // 10^399 written with a negative exponent: beyond every double, not
        // too small for one.
        RefusalCase{"RangeBeyondEveryDouble", set("$P2R", "1" + std::string(400, '0') + "e-1"),
                    "Keyword $P2R is not a number (1" + std::string(400, '0') + "e-1)"},
        RefusalCase{"BitsMissing", omit("$P3B"), "Keyword $P3B is missing"},
        RefusalCase{"BitsNotANumber", set("$P3B", "16 bits"), "Keyword $P3B is not a number (16 bits)"},
        RefusalCase{"BeginDataMissing",
                    [](test::StandardFcs& f) {
                        // With the HEADER's fields at 0, the keyword is the one place left for the
                        // start of DATA, so its absence can't be made up for.
                        f.dataOffsetsOnlyInText = true;
                        f.omitKeywords.push_back("$BEGINDATA");
                    },
                    "Keyword $BEGINDATA is missing"},
        RefusalCase{"DataInsideTheHeader",
                    [](test::StandardFcs& f) {
                        f.dataOffsetsOnlyInText = true;
                        // Bytes 20 to 40 lie before TEXT, which starts at 256, so the check for an
                        // overlap passes and the one for the HEADER decides.
                        f.keywords.emplace_back("$BEGINDATA", "20");
                        f.keywords.emplace_back("$ENDDATA", "40");
                    },
                    "The DATA segment starts at byte 20, inside the HEADER"},
        RefusalCase{"ZeroBits", set("$P2B", "0"), "$P2B is 0: packed values cannot be loaded"},
        RefusalCase{"MoreThan64Bits", set("$P1B", "72"), "$P1B is 72: packed values cannot be loaded"},
        // Three events of whole bytes would need more DATA than the segment
        // holds, so its values must be packed.
        RefusalCase{"PackedBits",
                    [](test::StandardFcs& f) {
                        f.keywords.emplace_back("$P2B", "12");
                        f.keywords.emplace_back("$TOT", "3");
                    },
                    "$P2B is 12: packed values cannot be loaded"},
        RefusalCase{"ByteOrderOfAnotherLength", set("$BYTEORD", "3,4,1,2"),
                    "$BYTEORD 3,4,1,2 does not fit 2-byte values"},
        RefusalCase{"ByteOrderNotNumbers", set("$BYTEORD", "big endian"),
                    "$BYTEORD bigendian does not fit 2-byte values"},
        RefusalCase{"ByteOrderSmallestWidthFirst",
                    [](test::StandardFcs& f) {
                        // The order fits the first parameter's four bytes but not the second's
                        // single one. The message names the width that fails, not the first one in
                        // the file.
                        f.parameters = {{"32", "1024", ""}, {"8", "256", ""}};
                        f.byteOrder = "4,3,1,2";
                        f.integers = {{1, 2}};
                    },
                    "$BYTEORD 4,3,1,2 does not fit 1-byte values"},
        // Every width is tried, not only the smallest: 3,4,1,2 fits 4-byte
        // values and no others.
        RefusalCase{"ByteOrderEveryWidth",
                    [](test::StandardFcs& f) {
                        f.parameters = {{"32", "1024", ""}, {"64", "1024", ""}};
                        f.integers = {{1, 2}};
                        f.keywords.emplace_back("$BYTEORD", "3,4,1,2");
                    },
                    "$BYTEORD 3,4,1,2 does not fit 8-byte values"},
        RefusalCase{"DataTooShort", set("$TOT", "3"),
                    "The DATA segment is too short: 3 events need 18 bytes from byte 533, the file has 545"},
        RefusalCase{"NoEvents", set("$TOT", "0"), "No events: $TOT is 0"},
        RefusalCase{"NoParameters",
                    [](test::StandardFcs& f) {
                        f.parameters.clear();
                        // Two events without values, so the event count is 2 and the missing
                        // parameters are the one thing to refuse.
                        f.integers = {{}, {}};
                    },
                    "No parameters: $PAR is 0"}),
    caseName<RefusalCase>);

// ---------------------------------------------------------------------------
// The store and the log of a standard load.

TEST_F(StandardTest, FillsTheStoreFromTheHeaderAndTheKeywords) {
    test::StandardFcs f;
    f.version = "FCS3.0";
    // The HEADER then says 0 for DATA, so the offsets found in the store below must be those from
    // the keywords.
    f.dataOffsetsOnlyInText = true;
    f.parameters = parameters({"16", "32"});
    f.integers = {{1, 2}, {3, 4}};
    // Set beforehand to show which fields a standard load touches: the text must still be there
    // afterwards, while the mode flag must have been cleared.
    store->textSegment = "left";
    store->modeNotList = true;

    ASSERT_EQ(read3(write(f)), "");

    // The file keeps the writer's default position for TEXT, directly behind the 58 bytes of the
    // HEADER.
    EXPECT_EQ(store->textStart, 58);
    EXPECT_EQ(store->textEnd, written.textEnd);
    EXPECT_EQ(store->dataStart, written.dataStart);
    EXPECT_EQ(store->dataEnd, written.dataEnd);
    EXPECT_EQ(store->analysisStart, 0);
    EXPECT_EQ(store->analysisEnd, 0);
    EXPECT_EQ(store->eventCount, 2);
    EXPECT_EQ(store->parameterCount, 2);
    EXPECT_EQ(store->bytesPerValue, 4);
    EXPECT_EQ(store->channelCount, 1024);
    EXPECT_FALSE(store->modeNotList);
    EXPECT_EQ(store->assumedParameterCount, 5);
    EXPECT_EQ(store->textSegment, "left");
}

// Every line a load writes, in order, after those of the simple reading.
TEST_F(StandardTest, LogsWhatItReadLineByLine) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = {{"32", "1024", ""}, {"32", " 4096.0 ", "0,0"}, {"32", "1024", "4, 0"}};
    // One event more than can be loaded, each with values inside the channels: 1 gives 1, 4095 of
    // 4096 gives 1023, and 10 on four decades gives 256.
    f.reals.assign(32001, {1.0, 4095.0, 10.0});
    // The three values that lie outside: -3 stays -3, 8192 x 1024 / 4096 is 2048, and 0 has no
    // logarithm and gives -1. They make up the count in the last line.
    f.reals[0] = {-3.0, 8192.0, 0.0};
    // Any bytes will do. They only have to be present for the log to mention the first data set,
    // and are not read as a file.
    f.secondDataSet = "spare";

    ASSERT_EQ(read3(write(f)), "");

    // Compares the whole log, so an added, missing or moved line fails here. The blanks around
    // 4096.0 and 4, 0 are gone, and an offset of 0 is shown as the 1 it counts as. The count of
    // values outside comes last, as it is known once the values are converted.
    EXPECT_EQ(log.text(), "Read by the FCS standard (simple reading: Invalid numeric input)\n"
                          "FCS3.1, 32001 events, 3 parameters, F 32 bits, byte order 1,2,3,4\n"
                          "Data Byte Size is         4\n"
                          "Channel Size is      1024\n"
                          "Number of Parameters is         3\n"
                          "Only events 1 to 32000 of 32001 are loaded\n"
                          "Only the first data set is loaded\n"
                          "Parameter 1: channel = value x 1024 / 1024\n"
                          "Parameter 2: channel = value x 1024 / 4096.0\n"
                          "Parameter 3: channel = 1024 x log10(value / 1) / 4\n"
                          "3 values lie outside channels 0 to 1023\n");
    EXPECT_EQ(store->eventCount, 32000);
    EXPECT_EQ(store->events[1][31999], 1023);
    EXPECT_EQ(store->events[2][31999], 256);
}

TEST_F(StandardTest, LogsEachWidthOnceAndTheSimpleReadingsLinesFirst) {
    test::StandardFcs f;
    f.version = "FCS2.0";
    f.textStart = 256;
    f.byteOrder = "4,3,2,1";
    // Two parameters share the width of 16 bits and the widths are not in order; the log should
    // list each once, from small to large.
    f.parameters = {{"16", "1024", ""}, {"8", "256", ""}, {"32", "262144", ""}, {"16", "1024", ""}};
    f.integers = {{1, 2, 262143, 4}};

    ASSERT_EQ(read3(write(f)), "");

    ASSERT_GE(log.lines.size(), 8U);
    // Comes from the simple reading, which logged it before it failed. Its lines stay in front and
    // are not taken back.
    EXPECT_EQ(log.lines[0], "Channel Offset is       256");
    // The first element is a string joined at run time, so the literals are made strings as well:
    // a braced list must have elements of one type.
    EXPECT_THAT(
        standardLines(),
        ElementsAreArray({"Read by the FCS standard (simple reading: " + kNoTot + ")",
                          std::string("FCS2.0, 1 events, 4 parameters, I 8/16/32 bits, byte order 4,3,2,1"),
                          std::string("Data Byte Size is         4"), std::string("Channel Size is      1024"),
                          std::string("Number of Parameters is         4"), std::string("Parameter 1: channel = value"),
                          std::string("Parameter 2: channel = value"),
                          std::string("Parameter 3: channel = 1024 + 256 x log10(value / 262144)"),
                          std::string("Parameter 4: channel = value")}));
    // The wide parameter is on the log scale, where 262143 of 262144 falls just short of 1024 and
    // gives 1023. The narrow ones keep their values.
    EXPECT_THAT(loaded(1, 4), ElementsAreArray(Matrix{{1, 2, 1023, 4}}));
}

// ---------------------------------------------------------------------------
// The series run's reader: the same load without a line, and no partial
// sample.

TEST_F(StandardTest, ReadFcs4LoadsLikeReadFcs3WithoutALine) {
    test::StandardFcs f;
    f.parameters = parameters({"16", "16"}, "4096");
    f.integers = {{4095, 8}, {12, 4000}};
    const std::string path = write(f);
    // A second store, so that the results of both readers can be compared side by side.
    auto silent = std::make_unique<TSampleStore>();
    silent->fileSelected = true;

    readFcs3(*store, path, log);
    readFcs4(*silent, path);

    EXPECT_EQ(silent->eventCount, 2);
    EXPECT_EQ(silent->parameterCount, 2);
    EXPECT_EQ(silent->events[0][0], 1023);
    // Parameter 2 of event 2: 4000 x 1024 / 4096 is 1000. This cell is off the diagonal's start,
    // so it also shows that events and parameters are not exchanged further on.
    EXPECT_EQ(silent->events[1][1], 1000);
    EXPECT_EQ(std::memcmp(silent->events[0], store->events[0], 2 * sizeof(std::int32_t)), 0);
}

TEST_F(StandardTest, SeriesRunRefusesMoreEventsThanTheStoreHolds) {
    test::StandardFcs f;
    f.parameters = parameters({"8"}, "256");
    f.byteOrder = "1";
    // One event above the limit, the smallest file that must be refused.
    f.integers.assign(32001, {7});
    const std::string path = write(f);

    EXPECT_THAT([&] { readFcs4(*store, path); },
                ThrowsMessage<RunError>(StrEq("Too many events (32001); at most 32000 can be loaded")));
    // The refusal comes before any value is stored, so the first cell still holds the marker.
    EXPECT_EQ(store->events[0][0], kUntouched);
}

// A supplemental TEXT is split by the rule the primary TEXT turned out to
// follow, not by the version's: this FCS3.0 primary writes an empty value as
// a doubled delimiter, so "A//B" in the supplement is "A", an empty value
// and a stray "B", not the one name "A/B".
TEST_F(StandardTest, SupplementalTextFollowsThePrimaryTextsRule) {
    test::StandardFcs f;
    f.version = "FCS3.0";
    f.parameters = parameters({"16"});
    f.integers = {{5}};
    // The empty value right before "$PAR": read as an escaped delimiter it
    // would swallow the key.
    f.keywords = {{"$NEXTDATA", ""}, {"$P1N", "A//B"}, {"$P1S", "CD4"}};
    // Moves both keywords out of the primary TEXT, whose empty value has already decided the rule
    // by then.
    f.supplementalKeywords = {"$P1N", "$P1S"};

    ASSERT_EQ(read3(write(f)), "");
    // Split by that rule the supplement is $P1N with A, an empty key with B, and $P1S with CD4.
    // The stray pair uses two pieces, so the stain after it is still matched with its own key.
    EXPECT_THAT(standardLines(), testing::Contains("Parameter 1 is A (CD4): channel = value"));
}

// A failure of the simple reading that says nothing about the layout is not
// followed by the standard reading.
TEST_F(StandardTest, LoaderFailureStands) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024, 2);
    const test::FcsBytes bytes = test::buildFcs(file);
    const std::string path = dir.file("short.fcs");
    // Drops the last byte of DATA. The layout is one the simple reading understands, so it fails
    // while fetching values and not while working out the file.
    test::writeBytes(path, bytes.bytes.substr(0, bytes.bytes.size() - 1));

    EXPECT_EQ(read3(path), "Read beyond end of file");
    EXPECT_TRUE(standardLines().empty());
}

// DATA whose stated offsets share a byte with the primary TEXT: read as
// events, the keyword text would be drawn as a plot. The offsets of each row
// are placed against the true layout of a small file, first and last byte of
// TEXT (tb, te) and of DATA (db, de); `inText` takes them from $BEGINDATA and
// $ENDDATA with the HEADER's fields 0.
struct OverlapCase {
    std::string name;
    bool inText;
    // Gets the true layout and returns the first and last byte to state for DATA. The bytes
    // themselves stay where they are; a row changes what the file claims.
    std::function<std::pair<std::int64_t, std::int64_t>(const test::StandardBytes&)> data;
    // Whether the file is refused for the overlap; else it loads.
    bool refused;
};

class DataOverlappingText : public StandardTest, public testing::WithParamInterface<OverlapCase> {};

TEST_P(DataOverlappingText, IsRefusedWithTheStatedOffsets) {
    const OverlapCase& c = GetParam();
    test::StandardFcs f;
    f.version = "FCS3.0";
    f.textStart = 256;
    f.integers = {{1, 2, 3}, {4, 5, 6}};
    // Offsets in the keywords are written in three digits, placeholders
    // first, so that the layout they are placed against does not move.
    if (c.inText) {
        f.dataOffsetsOnlyInText = true;
        // Three digits hold the place, so the real offsets put in below do not change the length
        // of TEXT.
        f.keywords = {{"$BEGINDATA", "000"}, {"$ENDDATA", "000"}};
    }
    const test::StandardBytes layout = test::buildStandardFcs(f);
    const auto [first, last] = c.data(layout);
    if (c.inText) {
        // Guards the three digits: an offset below 100 or above 999 would change the length of
        // TEXT, and the row would no longer test the position it names.
        ASSERT_TRUE(first >= 100 && last < 1000);
        f.keywords = {{"$BEGINDATA", std::to_string(first)}, {"$ENDDATA", std::to_string(last)}};
    } else {
        // The six HEADER fields in order: TEXT, DATA and ANALYSIS, each with its first and last
        // byte. TEXT keeps its true offsets and there is no ANALYSIS.
        f.headerOffsets = std::array<std::int64_t, 6>{layout.textStart, layout.textEnd, first, last, 0, 0};
    }
    const std::string message = read3(write(f));
    // The expected message quotes the end of TEXT from the trial layout, so the file really
    // written must have the same one.
    ASSERT_EQ(written.textEnd, layout.textEnd) << "the row's keywords moved TEXT";
    if (c.refused) {
        EXPECT_EQ(message, "The DATA segment (bytes " + std::to_string(first) + " to " + std::to_string(last) +
                               ") overlaps the TEXT segment (bytes 256 to " + std::to_string(layout.textEnd) + ")");
        EXPECT_THAT(standardLines(), ElementsAreArray({"Read by the FCS standard (simple reading: " + kNoTot + ")"}));
        EXPECT_EQ(store->events[0][0], kUntouched);
    } else {
        EXPECT_EQ(message, "");
        EXPECT_EQ(store->eventCount, 2);
    }
}

using Span = std::pair<std::int64_t, std::int64_t>;

// Both ends of a segment belong to it, so DATA and TEXT overlap when DATA starts no later than
// TEXT's last byte and ends no earlier than its first. One shared byte is enough: DATA from 20 to
// 256 is refused because TEXT starts at 256. The row with the true offsets shows that neighbouring
// segments without a shared byte still load.
INSTANTIATE_TEST_SUITE_P(
    Table, DataOverlappingText,
    testing::Values(
        // A real instrument's deliberately broken file: DATA starts well
        // inside TEXT and ends past it.
        OverlapCase{"StartInsideText", false,
                    [](const test::StandardBytes& b) { return Span{b.textEnd - 12, b.dataEnd}; }, true},
        OverlapCase{"TheSameFileWithItsTrueOffset", false,
                    [](const test::StandardBytes& b) { return Span{b.dataStart, b.dataEnd}; }, false},
        OverlapCase{"StartOnTheLastByteOfText", false,
                    [](const test::StandardBytes& b) { return Span{b.textEnd, b.dataEnd}; }, true},
        OverlapCase{"KeywordOffsetsInsideText", true,
                    [](const test::StandardBytes& b) { return Span{b.textStart + 4, b.dataEnd}; }, true},
        OverlapCase{"KeywordOffsetsAfterText", true,
                    [](const test::StandardBytes& b) { return Span{b.dataStart, b.dataEnd}; }, false},
        // Starting in the HEADER and reaching into TEXT is an overlap before
        // it is a start inside the HEADER; so is a HEADER start of 0 beside
        // a DATA end.
        OverlapCase{"FromTheHeaderIntoText", false,
                    [](const test::StandardBytes& b) { return Span{20, b.textStart}; }, true},
        OverlapCase{"HeaderStartZero", false, [](const test::StandardBytes& b) { return Span{0, b.dataEnd}; },
                    true}),
    [](const testing::TestParamInfo<OverlapCase>& row) { return row.param.name; });

// A DATA end below its start is an empty segment, which overlaps nothing:
// the next check decides.
TEST_F(StandardTest, EmptyDataSegmentOverlapsNothing) {
    test::StandardFcs f;
    f.textStart = 256;
    f.integers = {{1, 2, 3}, {4, 5, 6}};
    const test::StandardBytes layout = test::buildStandardFcs(f);
    // Bytes 40 to 30 hold nothing, so there is nothing to share with TEXT. The start of 40 still
    // lies within the 58 bytes of the HEADER, and that is the message expected.
    f.headerOffsets = std::array<std::int64_t, 6>{layout.textStart, layout.textEnd, 40, 30, 0, 0};
    EXPECT_EQ(read3(write(f)), "The DATA segment starts at byte 40, inside the HEADER");
}

// Forward and side scatter elsewhere than 1 and 2: the load says so right
// after the parameter lines (before the count of values outside), and the
// store holds the pair; a pair of 1 and 2, or a forward scatter alone, says
// nothing and keeps 1 and 2. A failed reading leaves the pair of the events
// held.
TEST_F(StandardTest, ScatterElsewhereIsLoggedAndKeptInTheStore) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(4, {"32", "1024", ""});
    // The value 4000 of a range of 1024 is the one outside the channels. It makes the count
    // appear, so the test can see that the scatter line stands before it.
    f.reals = {{1, 2, 3, 4000}, {5, 6, 7, 8}};
    f.keywords = {{"$P1N", "Time"}, {"$P2N", "SSC-A"}, {"$P3N", "FSC-A"}};
    ASSERT_EQ(read3(write(f)), "");
    std::vector<std::string> lines = standardLines();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 3], "Parameter 4: channel = value x 1024 / 1024");
    EXPECT_EQ(lines[lines.size() - 2],
              "Forward and side scatter are parameters 3 and 2: the first picture and the gate use them");
    EXPECT_EQ(lines.back(), "1 values lie outside channels 0 to 1023");
    EXPECT_EQ(store->forwardScatter, 3);
    EXPECT_EQ(store->sideScatter, 2);

    // Set again before a further read on the same store, as the constructor did for the first.
    store->fileSelected = true;
    EXPECT_NE(read3(dir.file("missing.fcs")), "");
    // The missing file has replaced nothing, so the pair still belongs to the events from the
    // first read.
    EXPECT_EQ(store->forwardScatter, 3);

    for (const test::Keywords& names : {test::Keywords{{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}},
                                        test::Keywords{{"$P1N", "Time"}, {"$P3N", "FSC-A"}}}) {
        f.keywords = names;
        // Without this the search for the start of the standard lines would stop at the first
        // read, and its scatter line would be found again.
        log.lines.clear();
        store->fileSelected = true;
        ASSERT_EQ(read3(write(f)), "");
        EXPECT_THAT(standardLines(), testing::Not(testing::Contains(testing::HasSubstr("Forward and side"))));
        // The store held 3 and 2 before the first round, so a successful load without a pair
        // elsewhere must set 1 and 2 anew and not leave the old pair.
        EXPECT_EQ(store->forwardScatter, 1);
        EXPECT_EQ(store->sideScatter, 2);
    }
}

} // namespace
} // namespace orv
