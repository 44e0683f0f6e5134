#include "base/zeroed_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace orv {

namespace {

// The size of a huge page on x86-64. Elsewhere aligning to it only costs
// address space.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

} // namespace

void* mapZeroedPages(std::size_t bytes, PageUse use) {
    const std::size_t kept = mappedLength(bytes);
    const std::size_t length = kept + kHugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    // Only the part aligned to a huge page is kept.
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > begin)
        ::munmap(mapping, aligned - begin);
    if (const std::uintptr_t keptEnd = aligned + kept; begin + length > keptEnd)
        ::munmap(reinterpret_cast<void*>(keptEnd), begin + length - keptEnd);
    void* memory = reinterpret_cast<void*>(aligned);
    // Only hints: refused, the block works the same either way. Small pages
    // are asked for outright, since a system that gives huge pages to every
    // block would otherwise fill whole 2 MB pages around the parts used.
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    ::madvise(memory, kept, use == PageUse::Dense ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
    return memory;
}

void unmapZeroedPages(void* memory, std::size_t bytes) noexcept { ::munmap(memory, mappedLength(bytes)); }

} // namespace orv
