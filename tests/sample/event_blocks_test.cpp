// The block reader through which every event of a standard-read file
// leaves it: loads of any size, a buffer of any size down to less than one
// event, events of thousands of parameters, a file that shrinks under it,
// and the widest event it takes.

#include "sample/fcs_reader.h"
#include "sample/fcs_standard.h"

#include "base/run_error.h"
#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using testing::StrEq;
using testing::ThrowsMessage;

constexpr std::int32_t kUntouched = 0x5A5A5A5A;

std::unique_ptr<TSampleStore> untouchedStore() {
    auto store = std::make_unique<TSampleStore>();
    store->fileSelected = true;
    for (auto& parameter : store->events)
        for (auto& cell : parameter)
            cell = kUntouched;
    return store;
}

// Three parameters of 2, 4 and 8 bytes (14 bytes an event) whose values
// give each event away: event e holds e, 7 e and e % 7, each modulo 1024,
// in channels.
test::StandardFcs threeWidths(int events) {
    test::StandardFcs f;
    f.parameters = {{"16", "1024", ""}, {"32", "1024", ""}, {"64", "1024", ""}};
    f.byteOrder = "4,3,2,1";
    for (int e = 0; e < events; ++e)
        f.integers.push_back({static_cast<std::uint64_t>(e % 1024), static_cast<std::uint64_t>(e * 7 % 1024),
                              static_cast<std::uint64_t>(e % 7)});
    return f;
}

struct BlockCase {
    std::string name;
    int events;         // in the file
    BlockLimits limits; // loads and buffer
    std::vector<int> loads;
};

class Blocks : public testing::TestWithParam<BlockCase> {};

// Each load holds the next events of the file and only them, whatever the
// buffer, and sets the store as a load of its own events.
TEST_P(Blocks, YieldEveryEventOnceInFileOrder) {
    const BlockCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("blocks.fcs");
    const test::StandardBytes written = test::writeStandardFcs(path, threeWidths(c.events));
    StandardFcsFile file(path);
    ASSERT_TRUE(file.isFcs());
    file.describe();
    EventBlocks blocks(file, c.limits);
    auto store = untouchedStore();

    std::vector<int> loads;
    int seen = 0;
    while (blocks.next(*store)) {
        const int n = blocks.count();
        loads.push_back(n);
        ASSERT_EQ(blocks.first(), seen);
        ASSERT_EQ(store->eventCount, n);
        ASSERT_EQ(store->parameterCount, 3);
        ASSERT_EQ(store->bytesPerValue, 8);
        ASSERT_EQ(store->channelCount, 1024);
        ASSERT_EQ(store->dataStart, written.dataStart);
        for (int e = 0; e < n; ++e) {
            const int event = seen + e;
            ASSERT_EQ(store->events[0][e], event % 1024) << event;
            ASSERT_EQ(store->events[1][e], event * 7 % 1024) << event;
            ASSERT_EQ(store->events[2][e], event % 7) << event;
        }
        if (seen == 0 && n < 32000) {
            EXPECT_EQ(store->events[0][n], kUntouched); // beyond the load
        }
        seen += n;
    }
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(store->eventCount, c.loads.back()); // the end leaves the last load
    EXPECT_FALSE(blocks.next(*store));
}

INSTANTIATE_TEST_SUITE_P(Table, Blocks,
                         testing::Values(BlockCase{"WholeFileInOneLoad", 23, {}, {23}},
                                         BlockCase{"EventWiderThanTheBuffer", 23, {10, 5}, {10, 10, 3}},
                                         BlockCase{"ExactlyOneEventABuffer", 23, {10, 14}, {10, 10, 3}},
                                         BlockCase{"BufferEndsMidLoad", 23, {10, 3 * 14 + 5}, {10, 10, 3}},
                                         BlockCase{"BufferLargerThanALoad", 23, {4, 1000}, {4, 4, 4, 4, 4, 3}},
                                         BlockCase{"LoadEndsExactlyAtTheEnd", 20, {10, 14}, {10, 10}},
                                         BlockCase{"OneEventALoad", 3, {1, 64}, {1, 1, 1}},
                                         BlockCase{"LoadsOfTheStoresSize", 70001, {}, {32000, 32000, 6001}},
                                         BlockCase{"LoadSizeAboveTheStoreIsTheStore", 32001, {50000, 7}, {32000, 1}}),
                         [](const testing::TestParamInfo<BlockCase>& row) { return row.param.name; });

// A file cut short after it was described: the load is refused before a cell
// of the store changes, the first load as the one after it.
TEST(EventBlocksTest, FileThatShrankLeavesTheStoreAsItWas) {
    test::TempDir dir;
    const std::string path = dir.file("shrinks.fcs");
    const test::StandardBytes written = test::writeStandardFcs(path, threeWidths(30));
    for (const int loadedFirst : {0, 1}) {
        test::writeBytes(path, written.bytes);
        StandardFcsFile file(path);
        file.describe();
        EventBlocks blocks(file, {20, 14});
        auto store = untouchedStore();
        store->eventCount = 77;
        store->dataStart = 1234;
        if (loadedFirst == 1) {
            ASSERT_TRUE(blocks.next(*store));
        }
        std::vector<std::int32_t> before(store->events[0], store->events[0] + 32000);
        const std::int32_t countBefore = store->eventCount;
        // One byte short of the last event of the next load.
        const std::int64_t needed = written.dataStart + (loadedFirst == 1 ? 30 : 20) * 14;
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(needed - 1));

        EXPECT_THAT([&] { blocks.next(*store); }, ThrowsMessage<RunError>(StrEq("Read beyond end of file")));
        EXPECT_EQ(std::vector<std::int32_t>(store->events[0], store->events[0] + 32000), before);
        EXPECT_EQ(store->eventCount, countBefore);
        EXPECT_EQ(store->dataStart, loadedFirst == 1 ? written.dataStart : 1234);
    }
}

TEST(EventBlocksTest, EventWiderThanTheLimitIsRefusedBeforeAnythingIsRead) {
    test::TempDir dir;
    const std::string path = dir.file("wide.fcs");
    test::writeStandardFcs(path, threeWidths(2));
    StandardFcsFile file(path);
    file.describe();

    EXPECT_THAT(
        [&] {
            EventBlocks(file, {32000, 65536, 13});
        },
        ThrowsMessage<RunError>(StrEq("Events of 14 bytes cannot be loaded; at most 13 bytes an event")));
    EventBlocks fits(file, {32000, 65536, 14});
    auto store = untouchedStore();
    EXPECT_TRUE(fits.next(*store));
}

TEST(EventBlocksTest, NeedsADescribedFile) {
    test::TempDir dir;
    const std::string path = dir.file("plain.fcs");
    test::writeStandardFcs(path, threeWidths(2));
    StandardFcsFile file(path);
    EXPECT_THROW(EventBlocks{file}, std::logic_error);
}

// 8200 parameters of 8 bytes: one event of 65,600 bytes, wider than the
// 64 KiB a read takes at a time. The window's reading and the series run
// load its first 20 parameters; nothing beyond them is written.
TEST(EventBlocksTest, EventOfThousandsOfParametersLoadsItsFirstTwenty) {
    test::TempDir dir;
    const std::string path = dir.file("crafted.fcs");
    test::writeStandardFcs(path, test::wideEvents(8200, 5));

    auto store = untouchedStore();
    test::RecordingLog log;
    ASSERT_EQ(test::errorMessageOf([&] { readFcs3(*store, path, log); }), "");
    auto silent = untouchedStore();
    ASSERT_EQ(test::errorMessageOf([&] { readFcs4(*silent, path); }), "");

    for (TSampleStore* s : {store.get(), silent.get()}) {
        EXPECT_EQ(s->eventCount, 5);
        EXPECT_EQ(s->parameterCount, 20);
        EXPECT_EQ(s->bytesPerValue, 8);
        for (int p = 1; p <= 20; ++p)
            for (int e = 0; e < 5; ++e)
                ASSERT_EQ(s->events[p - 1][e], static_cast<std::int32_t>(test::wideEventValue(p, e))) << p << " " << e;
        EXPECT_EQ(s->events[0][5], kUntouched);
    }
    EXPECT_THAT(log.lines,
                testing::Contains("FCS3.1, 5 events, 8200 parameters, I 64 bits, byte order 1,2,3,4,5,6,7,8"));
    EXPECT_THAT(log.lines, testing::Contains("Only parameters 1 to 20 of 8200 are loaded"));
    EXPECT_THAT(log.lines, testing::Contains("Parameter 20 is P20: channel = value"));
}

} // namespace
} // namespace orv
