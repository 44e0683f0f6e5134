#pragma once

#include <cstddef>

namespace orv {

// Memory of at least `bytes` that reads zero without ever being written:
// fresh anonymous pages, so a large block that must start at zero costs no
// page faults until it is used. The block starts on a huge-page boundary and
// is offered to the system as huge pages, a few faults instead of one per
// 4 KB once it is used. Raises std::bad_alloc when there is no room.
void* mapZeroedPages(std::size_t bytes);

// Gives back a block of mapZeroedPages, with the same `bytes`.
void unmapZeroedPages(void* memory, std::size_t bytes) noexcept;

} // namespace orv
