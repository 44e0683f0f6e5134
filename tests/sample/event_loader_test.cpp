#include "sample/event_loader.h"
#include "sample/fcs_reader.h"

#include "base/run_error.h"
#include "support/error_message.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Table rows are named by their `name` field.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

// Cells the load under test must not reach hold this.
constexpr std::int32_t kUntouched = 0x5A5A5A5A;

std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

class EventLoaderTest : public testing::Test {
protected:
    void setSizes(std::int32_t dataStart, std::int32_t events, std::int32_t parameters, std::int32_t width) {
        store->dataStart = dataStart;
        store->eventCount = events;
        store->parameterCount = parameters;
        store->bytesPerValue = width;
    }

    void fillEvents(std::int32_t value) {
        for (auto& parameter : store->events)
            for (auto& cell : parameter)
                cell = value;
    }

    // processData on a file of these bytes; the message of the error that
    // ended it, or an empty text.
    std::string load(const std::string& bytes, const std::string& name = "data.fcs") {
        const std::string path = dir.file(name);
        test::writeBytes(path, bytes);
        return test::errorMessageOf([&] { processData(*store, path); });
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
};

struct WidthCase {
    std::string name;
    std::int32_t width;
    std::string bytes;
    std::int32_t first;
    std::int32_t second;
};

class ValueWidth : public EventLoaderTest, public testing::WithParamInterface<WidthCase> {};

// Two values of one parameter: the bytes of each, most significant first,
// folded into 32 bits; the second value shows how many bytes the first took.
// Line-end bytes and 26 are plain data here.
TEST_P(ValueWidth, AssemblesBigEndianValues) {
    const WidthCase& c = GetParam();
    setSizes(0, 2, 1, c.width);
    fillEvents(kUntouched);

    EXPECT_EQ(load(c.bytes), "");

    EXPECT_EQ(store->events[0][0], c.first);
    EXPECT_EQ(store->events[0][1], c.second);
    EXPECT_EQ(store->events[0][2], kUntouched);
    EXPECT_EQ(store->events[1][0], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueWidth,
    testing::Values(WidthCase{"ZeroReadsOneByte", 0, bytesOf({200, 7}), 200, 7},
                    WidthCase{"NegativeReadsOneByte", -3, bytesOf({7, 255}), 7, 255},
                    WidthCase{"One", 1, bytesOf({255, 0}), 255, 0},
                    WidthCase{"Two", 2, bytesOf({1, 44, 26, 10}), 300, 26 * 256 + 10},
                    WidthCase{"Three", 3, bytesOf({1, 2, 3, 13, 10, 0}), 66051, 13 * 65536 + 10 * 256},
                    WidthCase{"Four", 4, bytesOf({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}), 2147483647, 256},
                    WidthCase{"FourNegative", 4, bytesOf({0x80, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}), -2147483647, -2},
                    WidthCase{"FiveKeepsTheLastFour", 5, bytesOf({9, 1, 2, 3, 4, 0xFF, 0x80, 0, 0, 0}), 0x01020304,
                              -2147483647 - 1},
                    WidthCase{"EightKeepsTheLastFour", 8,
                              bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 0x05060708, 0}),
    caseName<WidthCase>);

// The file holds events one after another; the matrix keeps each
// parameter's events together.
TEST_F(EventLoaderTest, StoresEventByEventIntoParameterRows) {
    setSizes(0, 2, 2, 2);
    fillEvents(kUntouched);

    EXPECT_EQ(load(bytesOf({0, 1, 0, 2, 0, 3, 0, 4})), "");

    EXPECT_EQ(store->events[0][0], 1);
    EXPECT_EQ(store->events[1][0], 2);
    EXPECT_EQ(store->events[0][1], 3);
    EXPECT_EQ(store->events[1][1], 4);
    EXPECT_EQ(store->events[2][0], kUntouched);
    EXPECT_EQ(store->events[0][2], kUntouched);
}

struct DataStartCase {
    std::string name;
    std::int32_t dataStart;
    std::string bytes;
    std::int32_t first;
};

class DataStart : public EventLoaderTest, public testing::WithParamInterface<DataStartCase> {};

TEST_P(DataStart, SkipsThatManyBytes) {
    const DataStartCase& c = GetParam();
    setSizes(c.dataStart, 1, 1, 2);

    EXPECT_EQ(load(c.bytes), "");

    EXPECT_EQ(store->events[0][0], c.first);
}

INSTANTIATE_TEST_SUITE_P(Table, DataStart,
                         testing::Values(DataStartCase{"Three", 3, "abc" + bytesOf({1, 5}), 261},
                                         DataStartCase{"ZeroReadsTheHeader", 0, "FCS2.0", 'F' * 256 + 'C'},
                                         DataStartCase{"NegativeReadsTheHeader", -7, "FCS2.0", 'F' * 256 + 'C'}),
                         caseName<DataStartCase>);

struct BlockCase {
    std::string name;
    std::int32_t width;
    std::int32_t dataStart;
};

class FullSample : public EventLoaderTest, public testing::WithParamInterface<BlockCase> {
protected:
    static constexpr std::int32_t kEvents = 32000;
    static constexpr std::int32_t kParameters = 3;

    // Arbitrary bytes, values with every bit pattern; the file is hundreds of
    // kilobytes, so values straddle the loader's block boundaries.
    std::string fileBytes() const {
        const BlockCase& c = GetParam();
        std::string bytes(static_cast<std::size_t>(c.dataStart), 'h');
        std::uint32_t state = 7;
        for (std::int64_t k = 0; k < std::int64_t{kEvents} * kParameters * c.width; ++k) {
            state = state * 1103515245U + 12345U;
            bytes += static_cast<char>(state >> 16);
        }
        return bytes;
    }

    // Value number `index` in file order: its last four bytes at most, most
    // significant first.
    std::int32_t expectedValue(const std::string& bytes, std::int64_t index) const {
        const BlockCase& c = GetParam();
        const std::int64_t begin = c.dataStart + index * c.width;
        std::uint32_t value = 0;
        for (std::int64_t k = std::max<std::int64_t>(0, c.width - 4); k < c.width; ++k)
            value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(begin + k)]);
        return static_cast<std::int32_t>(value);
    }

    // Every value in order, up to `count` of them; the first mismatch only.
    testing::AssertionResult loadedUpTo(const std::string& bytes, std::int64_t count) const {
        for (std::int64_t index = 0; index < std::int64_t{kEvents} * kParameters; ++index) {
            const auto e = static_cast<std::size_t>(index / kParameters);
            const auto p = static_cast<std::size_t>(index % kParameters);
            const std::int32_t want = index < count ? expectedValue(bytes, index) : kUntouched;
            if (store->events[p][e] != want)
                return testing::AssertionFailure() << "parameter " << p + 1 << ", event " << e + 1 << ": "
                                                   << store->events[p][e] << " instead of " << want;
        }
        return testing::AssertionSuccess();
    }
};

// A file exactly long enough loads whole; one byte less stores every value
// but the last, which keeps what the matrix held, and fails.
TEST_P(FullSample, LoadsAllOrAllButTheLastValue) {
    const BlockCase& c = GetParam();
    const std::string bytes = fileBytes();
    const std::int64_t values = std::int64_t{kEvents} * kParameters;

    setSizes(c.dataStart, kEvents, kParameters, c.width);
    fillEvents(kUntouched);
    EXPECT_EQ(load(bytes), "");
    EXPECT_TRUE(loadedUpTo(bytes, values));
    EXPECT_EQ(store->events[kParameters][0], kUntouched);

    fillEvents(kUntouched);
    EXPECT_EQ(load(bytes.substr(0, bytes.size() - 1)), "Read beyond end of file");
    EXPECT_TRUE(loadedUpTo(bytes, values - 1));
}

INSTANTIATE_TEST_SUITE_P(Table, FullSample,
                         testing::Values(BlockCase{"OneByte", 1, 0}, BlockCase{"TwoBytesOddStart", 2, 1001},
                                         BlockCase{"ThreeBytesPastABlock", 3, 65537}, BlockCase{"FiveBytes", 5, 7}),
                         caseName<BlockCase>);

// A file ending inside an event: the events before are whole, the current
// one has its first parameters, the value being put together is dropped.
TEST_F(EventLoaderTest, FileEndingInsideAnEventKeepsWhatWasComplete) {
    setSizes(0, 3, 3, 2);
    fillEvents(kUntouched);

    const std::string path = dir.file("short.fcs");
    test::writeBytes(path, bytesOf({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}));
    EXPECT_THAT([&] { processData(*store, path); }, ThrowsMessage<RunError>(StrEq("Read beyond end of file")));

    EXPECT_EQ(store->events[0][0], 1);
    EXPECT_EQ(store->events[2][0], 3);
    EXPECT_EQ(store->events[2][1], 6);
    EXPECT_EQ(store->events[0][2], 7);
    EXPECT_EQ(store->events[1][2], kUntouched);
    EXPECT_EQ(store->events[2][2], kUntouched);
}

struct SkipCase {
    std::string name;
    std::int32_t dataStart;
    std::size_t fileSize;
    std::int32_t events;
    std::string error;
};

class ShortOfDataStart : public EventLoaderTest, public testing::WithParamInterface<SkipCase> {};

// The skipped bytes must be there, also when nothing is to be stored.
TEST_P(ShortOfDataStart, FailsOnlyWhenTheFileEndsFirst) {
    const SkipCase& c = GetParam();
    setSizes(c.dataStart, c.events, 1, 1);
    store->events[0][0] = kUntouched;

    EXPECT_EQ(load(std::string(c.fileSize, '\x01')), c.error);

    EXPECT_EQ(store->events[0][0], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortOfDataStart,
                         testing::Values(SkipCase{"NoEventsExactlyLongEnough", 10, 10, 0, ""},
                                         SkipCase{"NoEventsOneByteShort", 10, 9, 0, "Read beyond end of file"},
                                         SkipCase{"EventsOneByteShort", 10, 9, 2, "Read beyond end of file"},
                                         SkipCase{"EmptyFile", 1, 0, 0, "Read beyond end of file"},
                                         SkipCase{"PastABlockExactlyLongEnough", 70000, 70000, 0, ""},
                                         SkipCase{"PastABlockOneByteShort", 70000, 69999, 0,
                                                  "Read beyond end of file"}),
                         caseName<SkipCase>);

struct NothingCase {
    std::string name;
    std::int32_t events;
    std::int32_t parameters;
};

class NothingToStore : public EventLoaderTest, public testing::WithParamInterface<NothingCase> {};

// No events or no parameters (negative counts included): the skip is read
// and nothing else, so a file holding only the skipped bytes loads fine.
TEST_P(NothingToStore, ReadsOnlyTheSkippedBytes) {
    const NothingCase& c = GetParam();
    setSizes(4, c.events, c.parameters, 2);
    fillEvents(kUntouched);

    EXPECT_EQ(load("FCS2"), "");

    EXPECT_EQ(store->events[0][0], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Table, NothingToStore,
                         testing::Values(NothingCase{"NoEvents", 0, 5}, NothingCase{"NoParameters", 5, 0},
                                         NothingCase{"NegativeEvents", -3, 5}, NothingCase{"NegativeParameters", 5, -2},
                                         NothingCase{"BothNegative", -2147483647 - 1, -1}),
                         caseName<NothingCase>);

// A smaller file after a larger one overwrites only what it reaches.
TEST_F(EventLoaderTest, SmallerFileLeavesTheRestOfTheLargerOne) {
    setSizes(0, 3, 3, 1);
    ASSERT_EQ(load(bytesOf({11, 12, 13, 21, 22, 23, 31, 32, 33}), "large.fcs"), "");
    setSizes(0, 2, 2, 1);
    ASSERT_EQ(load(bytesOf({1, 2, 3, 4}), "small.fcs"), "");

    EXPECT_EQ(store->events[0][0], 1);
    EXPECT_EQ(store->events[1][0], 2);
    EXPECT_EQ(store->events[2][0], 13);
    EXPECT_EQ(store->events[0][1], 3);
    EXPECT_EQ(store->events[1][1], 4);
    EXPECT_EQ(store->events[2][1], 23);
    EXPECT_EQ(store->events[0][2], 31);
    EXPECT_EQ(store->events[2][2], 33);
}

// Sizes the reader never gives (it refuses more than 32000 events or 20
// parameters) can still stand in the store. The loader reads every value
// they describe, so the bytes consumed and the failure point stay the same,
// but stores only what fits: the cells right after the matrix, inside the
// store, must stay as they are.
TEST_F(EventLoaderTest, NeverWritesOutsideTheMatrix) {
    std::string bytes;
    for (int k = 1; k <= 21; ++k)
        bytes += static_cast<char>(k);
    setSizes(0, 1, 21, 1);
    store->densityGrid.cell(0, 0) = kUntouched;
    EXPECT_EQ(load(bytes), "");
    for (int p = 0; p < kMaxParameters; ++p)
        EXPECT_EQ(store->events[p][0], p + 1);
    EXPECT_EQ(store->densityGrid.at(0, 0), kUntouched);
    EXPECT_EQ(load(bytes.substr(0, 20)), "Read beyond end of file");

    setSizes(0, kMaxEvents + 1, 1, 1);
    store->events[1][0] = kUntouched;
    EXPECT_EQ(load(std::string(kMaxEvents + 1, '\x02')), "");
    EXPECT_EQ(store->events[0][kMaxEvents - 1], 2);
    EXPECT_EQ(store->events[1][0], kUntouched);
    EXPECT_EQ(load(std::string(kMaxEvents, '\x02')), "Read beyond end of file");
}

std::size_t openFileCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every way a reading pass can end closes its file.
TEST_F(EventLoaderTest, ClosesTheFileOnEveryPath) {
    const std::size_t before = openFileCount();
    test::RecordingLog log;
    store->fileSelected = true;
    const auto attempt = [&](const std::string& bytes) {
        const std::string path = dir.file("any.fcs");
        test::writeBytes(path, bytes);
        try {
            readFcs3(*store, path, log);
        } catch (const RunError&) {
        }
    };

    attempt("FCS2.0 1 x");                                                    // invalid number
    attempt("FCS2.0 0 0 0 20000 0 0 \\$PAR\\5\\XY");                          // division by zero
    attempt("FCS2.0 0 0 0 20000 0 0 \\$TOT\\40000\\XY");                      // too many events
    attempt("FCS2.0 0 0 0 20000 0 0 \\$TOT\\2000\\XY\n");                     // read beyond end
    attempt("FCS2.0 0 0 0 20 0 0 \\$TOT\\1\\XY\n" + std::string(20, '\x01')); // loaded

    EXPECT_EQ(openFileCount(), before);
}

} // namespace
} // namespace orv
