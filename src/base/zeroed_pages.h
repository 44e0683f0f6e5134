#pragma once

#include <cstddef>

namespace orv {

// How a block of zeroed pages is used.
enum class PageUse {
    // Nearly all of it, soon: offered to the system as huge pages, a few
    // faults instead of one per 4 KB.
    Dense,
    // Only parts, some never: kept to small pages, so that a huge page
    // never makes the untouched parts beside a used one take memory.
    Sparse,
};

// Memory of at least `bytes` that reads zero without ever being written:
// fresh anonymous pages, so a large block that must start at zero costs no
// page faults until it is used, and a page never used costs no memory. The
// block starts on a huge-page boundary. Raises std::bad_alloc when there is
// no room.
void* mapZeroedPages(std::size_t bytes, PageUse use = PageUse::Dense);

// Gives back a block of mapZeroedPages, with the same `bytes`.
void unmapZeroedPages(void* memory, std::size_t bytes) noexcept;

} // namespace orv
