// Files of the newest instruments: FCS 3.2, and a data type for each
// parameter ("$P<n>DATATYPE", honoured in a file of any version) beside the
// file's own, each parameter read, checked, described and scaled by its own
// type.

#include "sample/fcs_reader.h"

#include "base/run_error.h"
#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// Any row type of this namespace with a name member is printed through this overload, which the
// test framework finds by argument-dependent lookup, so MixCase and OrderCase show as their names.
// Typed has no such member and is left out by the constraint.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using testing::Contains;

// Marks a cell that no read has written. It is far from every value the tests here expect in a
// cell, the largest being 202, so the two cannot be confused.
constexpr std::int32_t kUntouched = 0x5A5A5A5A;

// The framework builds a new fixture for each test and each table row, so every one starts with a
// store full of the marker.
class TypesTest : public testing::Test {
protected:
    TypesTest() {
        store->fileSelected = true;
        for (auto& parameter : store->events)
            for (auto& cell : parameter)
                cell = kUntouched;
    }

    // Writes f to the same file name on every call and reads it into the store, returning the
    // error message or an empty text. The log is cleared first, so that its lines belong to the
    // latest read alone. The store is not refilled, so a second read in one test meets the cells
    // the first one left.
    std::string read3(const test::StandardFcs& f) {
        const std::string path = dir.file("types.fcs");
        test::writeStandardFcs(path, f);
        log.lines.clear();
        return test::errorMessageOf([&] { readFcs3(*store, path, log); });
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// A parameter as a row gives it: its own type (0 for the file's) and bits.
struct Typed {
    char type;
    const char* bits;
};

// Every parameter of range 1024, so that a value lands in its own channel:
// an integer as it is, a real rounded down. Parameter p (from 1) of event e
// holds 10 p + e, plus 0.75 for a real.
test::StandardFcs typedFile(const std::string& version, char fileType, const std::vector<Typed>& parameters,
                            const std::string& byteOrder, int events = 3) {
    test::StandardFcs f;
    f.version = version;
    f.dataType = fileType;
    f.byteOrder = byteOrder;
    f.parameters.clear();
    // The empty third field is the amplification, for which the writer then puts out no keyword.
    for (const Typed& t : parameters)
        f.parameters.push_back({t.bits, "1024", "", t.type});
    for (int e = 0; e < events; ++e) {
        // Both tables get a column for every parameter, since the writer takes a parameter's value
        // from one or the other by its type and uses the same column index in both.
        std::vector<std::uint64_t> integers;
        std::vector<double> reals;
        for (std::size_t p = 1; p <= parameters.size(); ++p) {
            integers.push_back(10 * p + static_cast<std::uint64_t>(e));
            // Parameter 2 of event 1 holds 21 as an integer and 21.75 as a real, and both belong
            // in channel 21. With 0.75 added, rounding to the nearest channel would give 22 and
            // fail.
            reals.push_back(static_cast<double>(10 * p + static_cast<std::size_t>(e)) + 0.75);
        }
        f.integers.push_back(integers);
        f.reals.push_back(reals);
    }
    return f;
}

struct MixCase {
    std::string name;
    std::string version;
    char fileType;
    std::vector<Typed> parameters;
    std::string byteOrder;
    std::string description; // the line after the first
    // The width in bytes of the widest loaded parameter, e.g. 4 for integers of 8 and 16 bits
    // beside floats of 32.
    std::int32_t bytesPerValue;
};

class Mixes : public TypesTest, public testing::WithParamInterface<MixCase> {};

TEST_P(Mixes, ReadEachParameterByItsOwnType) {
    const MixCase& c = GetParam();
    ASSERT_EQ(read3(typedFile(c.version, c.fileType, c.parameters, c.byteOrder)), "");

    ASSERT_GE(log.lines.size(), 3U);
    // Counted from the end, since one more line for each parameter and three others follow the
    // description: with 2 parameters it is the sixth line from the end.
    EXPECT_EQ(log.lines[log.lines.size() - c.parameters.size() - 4], c.description);
    EXPECT_EQ(store->eventCount, 3);
    EXPECT_EQ(store->parameterCount, static_cast<std::int32_t>(c.parameters.size()));
    EXPECT_EQ(store->bytesPerValue, c.bytesPerValue);
    EXPECT_EQ(store->channelCount, 1024);
    for (std::size_t p = 1; p <= c.parameters.size(); ++p)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(store->events[p - 1][e], static_cast<std::int32_t>(10 * p) + e) << p << " " << e;
    // Cells are indexed by parameter and then by event, both from 0, so this is the first cell
    // behind the three events; it must still hold the marker.
    EXPECT_EQ(store->events[0][3], kUntouched);
}

// Eight entries serve values of every width in the tables, because for a purely rising or falling
// list only the direction counts when the bytes are laid out.
const std::string kLittle = "1,2,3,4,5,6,7,8";
const std::string kBig = "8,7,6,5,4,3,2,1";

// The expected descriptions fix how types are summed up: integers come first, then floats, then
// doubles, and each type lists its different widths once, in rising order. In AllThreeTypes the
// integers of 32, 8 and 64 bits become "I 8/32/64 bits", whatever their place among the
// parameters. That row and the last one also give a type as a small letter, which has to count
// like the capital.
INSTANTIATE_TEST_SUITE_P(
    Table, Mixes,
    testing::Values(
        MixCase{"IntegersUnder32", "FCS3.2", 'I', {{0, "16"}, {0, "32"}}, "1,2", "FCS3.2, 3 events, 2 parameters, I 16/32 bits, byte order 1,2", 4},
        MixCase{"FloatsUnder32", "FCS3.2", 'F', {{0, "32"}, {0, "32"}}, "4,3,2,1", "FCS3.2, 3 events, 2 parameters, F 32 bits, byte order 4,3,2,1", 4},
        MixCase{"DoublesUnder32", "FCS3.2", 'D', {{0, "64"}}, kLittle, "FCS3.2, 3 events, 1 parameters, D 64 bits, byte order " + kLittle, 8},
        MixCase{"IntegersBesideFloats", "FCS3.2", 'F', {{0, "32"}, {'I', "8"}, {'I', "16"}, {0, "32"}}, kLittle,
                "FCS3.2, 3 events, 4 parameters, I 8/16 bits, F 32 bits, byte order " + kLittle, 4},
        MixCase{"IntegersBesideFloatsBigEndian", "FCS3.2", 'F', {{'I', "24"}, {0, "32"}, {'I', "64"}}, kBig,
                "FCS3.2, 3 events, 3 parameters, I 24/64 bits, F 32 bits, byte order " + kBig, 8},
        MixCase{"FloatsBesideDoubles", "FCS3.2", 'D', {{'F', "32"}, {0, "64"}}, kBig,
                "FCS3.2, 3 events, 2 parameters, F 32 bits, D 64 bits, byte order " + kBig, 8},
        MixCase{"AllThreeTypes", "FCS3.2", 'I', {{0, "32"}, {'D', "64"}, {'F', "32"}, {0, "8"}, {'i', "64"}}, kLittle,
                "FCS3.2, 3 events, 5 parameters, I 8/32/64 bits, F 32 bits, D 64 bits, byte order " + kLittle, 8},
        MixCase{"AllThreeTypesBigEndian", "FCS3.2", 'D', {{'I', "16"}, {0, "64"}, {'F', "32"}}, kBig,
                "FCS3.2, 3 events, 3 parameters, I 16 bits, F 32 bits, D 64 bits, byte order " + kBig, 8},
        MixCase{"OwnTypesInAn31File", "FCS3.1", 'F', {{0, "32"}, {'I', "16"}}, kLittle,
                "FCS3.1, 3 events, 2 parameters, I 16 bits, F 32 bits, byte order " + kLittle, 4},
        MixCase{"OwnTypesInAn30File", "FCS3.0", 'I', {{'D', "64"}, {0, "16"}}, kBig,
                "FCS3.0, 3 events, 2 parameters, I 16 bits, D 64 bits, byte order " + kBig, 8},
        MixCase{"OwnTypeTheFilesOwn", "FCS3.2", 'F', {{'F', "32"}, {'f', "32"}}, kLittle,
                "FCS3.2, 3 events, 2 parameters, F 32 bits, byte order " + kLittle, 4}),
    [](const testing::TestParamInfo<MixCase>& row) { return row.param.name; });

// A change made to an otherwise plain file of three floats, and the exact message the read must
// then end with.
struct OrderCase {
    std::string name;
    std::function<void(test::StandardFcs&)> change;
    std::string message;
};

class TypeRefusals : public TypesTest, public testing::WithParamInterface<OrderCase> {};

// A parameter's own type is checked right after its range and before its
// bits, parameter by parameter, after the file's own type.
TEST_P(TypeRefusals, StandInTheOrderOfTheChecks) {
    const OrderCase& c = GetParam();
    test::StandardFcs f = typedFile("FCS3.2", 'F', {{0, "32"}, {0, "32"}, {0, "32"}}, kLittle);
    c.change(f);
    EXPECT_EQ(read3(f), c.message);
    // A refusal has to come before any event is stored, so even the first cell keeps its marker.
    EXPECT_EQ(store->events[0][0], kUntouched);
}

using Change = std::function<void(test::StandardFcs&)>;

// The keywords are captured by value because the change is kept in a table row and runs long after
// this call has returned. They alter only the keyword text: the writer still lays out the data
// from the fields of f, so "$DATATYPE" can say A over data written as floats.
Change set(std::vector<std::pair<std::string, std::string>> keywords) {
    return [keywords](test::StandardFcs& f) {
        for (const auto& k : keywords)
            f.keywords.push_back(k);
    };
}

// Like set, but also leaves out the keyword key, so that one row can combine a missing keyword
// with a second fault and show which is reported first.
Change omitting(const std::string& key, std::vector<std::pair<std::string, std::string>> keywords) {
    return [key, keywords](test::StandardFcs& f) {
        f.omitKeywords.push_back(key);
        for (const auto& k : keywords)
            f.keywords.push_back(k);
    };
}

// Rows with two faults prove the order by the one reported. In RangeBeforeType parameter 2 lacks
// its range and has a bad type, and the range is named; in ParameterByParameter the bad type of
// parameter 2 wins over the missing range of parameter 3. UnknownType expects blanks to be trimmed
// and the letter raised, " x " becoming X. In the last row the order 3,4,1,2 suits the 4-byte
// floats, so only the 2-byte integer of parameter 2 can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeRefusals,
    testing::Values(
        OrderCase{"UnknownType", set({{"$P2DATATYPE", " x "}}), "Data type X of $P2DATATYPE cannot be loaded"},
        OrderCase{"AsciiIsNoTypeOfAParameter", set({{"$P1DATATYPE", "A"}}), "Data type A of $P1DATATYPE cannot be loaded"},
        OrderCase{"RangeBeforeType", omitting("$P2R", {{"$P2DATATYPE", "X"}}), "Keyword $P2R is missing"},
        OrderCase{"TypeBeforeBits", set({{"$P2DATATYPE", "X"}, {"$P3DATATYPE", "I"}}),
                  "Data type X of $P2DATATYPE cannot be loaded"},
        OrderCase{"ParameterByParameter", omitting("$P3R", {{"$P2DATATYPE", "Q"}}),
                  "Data type Q of $P2DATATYPE cannot be loaded"},
        OrderCase{"FileTypeFirst", set({{"$DATATYPE", "A"}, {"$P1DATATYPE", "X"}}), "Data type A cannot be loaded"},
        OrderCase{"FileTypeCheckedEvenWhenEveryParameterHasItsOwn",
                  set({{"$DATATYPE", "A"}, {"$P1DATATYPE", "F"}, {"$P2DATATYPE", "F"}, {"$P3DATATYPE", "F"}}),
                  "Data type A cannot be loaded"},
        OrderCase{"IntegerOfAFloatFileNeedsBits", omitting("$P2B", {{"$P2DATATYPE", "I"}}), "Keyword $P2B is missing"},
        OrderCase{"IntegerOfAFloatFileWithPackedBits", set({{"$P2DATATYPE", "I"}, {"$P2B", "0"}}),
                  "$P2B is 0: packed values cannot be loaded"},
        OrderCase{"ByteOrderAgainstEachTypesWidth", set({{"$P2DATATYPE", "I"}, {"$P2B", "16"}, {"$BYTEORD", "3,4,1,2"}}),
                  "$BYTEORD 3,4,1,2 does not fit 2-byte values"}),
    [](const testing::TestParamInfo<OrderCase>& row) { return row.param.name; });

// Bits belong to integers by each parameter's own type: a float in an
// integer file needs none.
TEST_F(TypesTest, AFloatOfAnIntegerFileNeedsNoBits) {
    test::StandardFcs f = typedFile("FCS3.2", 'I', {{0, "16"}, {'F', "32"}}, kLittle);
    f.omitKeywords.push_back("$P2B");
    ASSERT_EQ(read3(f), "");
    EXPECT_THAT(log.lines, Contains("FCS3.2, 3 events, 2 parameters, I 16 bits, F 32 bits, byte order " + kLittle));
}

// A float file whose parameters above 20 are integers of other widths and a
// double: the checks and the description cover them all, the store the
// first twenty.
TEST_F(TypesTest, ParametersAboveTwentyMayHaveOtherTypes) {
    // Twenty floats fill the places that are loaded, and the four inserted next become parameters
    // 21 to 24.
    std::vector<Typed> parameters(20, {0, "32"});
    parameters.insert(parameters.end(), {{'I', "16"}, {'I', "64"}, {'D', "64"}, {'I', "8"}});
    ASSERT_EQ(read3(typedFile("FCS3.2", 'F', parameters, kBig)), "");

    EXPECT_THAT(log.lines, Contains("FCS3.2, 3 events, 24 parameters, I 8/16/64 bits, F 32 bits, D 64 bits, byte "
                                    "order " + kBig));
    EXPECT_THAT(log.lines, Contains("Only parameters 1 to 20 of 24 are loaded"));
    EXPECT_EQ(store->parameterCount, 20);
    // The 8-byte values of parameters 22 and 23 do not count here, as neither is loaded.
    EXPECT_EQ(store->bytesPerValue, 4);
    // The last loaded parameter, number 20, in event 2: 10 x 20 + 2 = 202, with the 0.75 of the
    // float rounded away. A wrong width for any parameter behind it would shift the later events
    // and break this value.
    EXPECT_EQ(store->events[19][2], 202);
}

// One-byte integers keep 256 channels only when every loaded parameter is
// one; a float beside them makes 1024.
TEST_F(TypesTest, ChannelCountFollowsEachParametersType) {
    test::StandardFcs f = typedFile("FCS3.2", 'I', {{0, "8"}, {0, "8"}}, "1");
    for (auto& p : f.parameters)
        p.range = "256";
    ASSERT_EQ(read3(f), "");
    EXPECT_EQ(store->channelCount, 256);

    // The float has the same range of 256 as the integers, so a change in the channel count can
    // only come from its type.
    f.parameters.push_back({"32", "256", "", 'F'});
    // The list "1" was enough for one-byte values, but the float needs an order of four bytes.
    f.byteOrder = "1,2,3,4";
    // Each event needs a third column now; the writer looks values up with a bounds check and
    // would throw on a shorter row.
    for (auto& r : f.reals)
        r.push_back(0.5);
    for (auto& i : f.integers)
        i.push_back(0);
    ASSERT_EQ(read3(f), "");
    EXPECT_EQ(store->channelCount, 1024);
    EXPECT_THAT(log.lines, Contains("Parameter 3: channel = value x 1024 / 256"));
}

// The rule of each parameter's line follows its own type: an integer of a
// wide range on the log scale, a float linear, a clock linear.
TEST_F(TypesTest, RuleLinesFollowEachParametersType) {
    test::StandardFcs f = typedFile("FCS3.2", 'F', {{0, "32"}, {'I', "32"}, {'I', "32"}}, kLittle);
    // Parameters 2 and 3 are both integers of a wide range, 2^20 and 2^24, so the name Time is
    // what keeps the third one linear.
    f.parameters[1].range = "1048576";
    f.parameters[2].range = "16777216";
    f.keywords = {{"$P3N", "Time"}};
    ASSERT_EQ(read3(f), "");
    EXPECT_THAT(log.lines, Contains("Parameter 1: channel = value x 1024 / 1024"));
    // A value equal to the range lands in channel 1024, and each factor of ten below it costs 256
    // channels.
    EXPECT_THAT(log.lines, Contains("Parameter 2: channel = 1024 + 256 x log10(value / 1048576)"));
    EXPECT_THAT(log.lines, Contains("Parameter 3 is Time: channel = value x 1024 / 16777216"));
}

// The same file under a header that says FCS3.2 reads as under FCS3.1:
// only the version in the description line differs.
TEST_F(TypesTest, HeaderOfThreePointTwoReadsAsThreePointOne) {
    test::StandardFcs f = typedFile("FCS3.1", 'I', {{0, "16"}, {0, "32"}}, "4,3,2,1");
    f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "Time"}};
    ASSERT_EQ(read3(f), "");
    // A copy, because the next read clears the log.
    const std::vector<std::string> original = log.lines;
    f.version = "FCS3.2";
    ASSERT_EQ(read3(f), "");
    std::vector<std::string> expected = original;
    // Only the six characters of the version are exchanged; every other line and the rest of this
    // one must match exactly.
    for (std::string& line : expected)
        if (line.starts_with("FCS3.1, "))
            line.replace(0, 6, "FCS3.2");
    EXPECT_EQ(log.lines, expected);
    // Fails if no line began with the version, in which case the loop above would have changed
    // nothing.
    EXPECT_NE(original, expected);
}

} // namespace
} // namespace orv
