// The memory the window's sample store lives in: it must read zero where
// nothing was written, and start where a huge page does.

#include "base/zeroed_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace orv {
namespace {

TEST(ZeroedPages, ReadZeroStartOnAHugePageAndCanBeWritten) {
    // Not a whole number of pages, as the store is not.
    const std::size_t bytes = (std::size_t{7} << 20) + 12345;
    auto* const block = static_cast<unsigned char*>(mapZeroedPages(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::size_t{2} << 20), 0U);
    EXPECT_TRUE(std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; }));
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    unmapZeroedPages(block, bytes);
}

// A block used only in parts (a worker's store, whose density grid is never
// drawn) takes memory only for the pages written, not for the huge page
// around them.
TEST(ZeroedPages, ASparseBlockTakesOnlyThePagesWritten) {
    const std::size_t bytes = std::size_t{6} << 20;
    auto* const block = static_cast<unsigned char*>(mapZeroedPages(bytes, PageUse::Sparse));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[(std::size_t{3} << 20) + 5] = 2;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(::mincore(block, bytes, resident.data()), 0);
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < resident.size(); ++i)
        if ((resident[i] & 1) != 0)
            used.push_back(i);
    EXPECT_EQ(used, (std::vector<std::size_t>{0, (std::size_t{3} << 20) / page}));
    EXPECT_EQ(block[1], 0);
    unmapZeroedPages(block, bytes);
}

TEST(ZeroedPages, EveryBlockIsFresh) {
    const std::size_t bytes = 4096;
    auto* const first = static_cast<unsigned char*>(mapZeroedPages(bytes));
    std::memset(first, 0xFF, bytes);
    unmapZeroedPages(first, bytes);
    auto* const second = static_cast<unsigned char*>(mapZeroedPages(bytes));
    EXPECT_TRUE(std::all_of(second, second + bytes, [](unsigned char b) { return b == 0; }));
    unmapZeroedPages(second, bytes);
}

} // namespace
} // namespace orv
