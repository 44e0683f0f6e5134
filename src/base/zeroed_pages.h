#pragma once

#include <cstddef>
#include <memory>
#include <utility>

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

// Large blocks of memory written soon after they are made are best taken
// as Dense zeroed pages: on small pages a block costs a page fault every
// 4 KB on first use, and 64 of them cost more than clearing a whole 2 MB
// page at once. Small blocks come from the heap, where the memory of
// earlier ones is used again without faults.
constexpr std::size_t kPagedBytes = std::size_t{256} << 10;

// Where a scratch array takes zeroed pages by default. One is made for each
// file of a run over an archive, where the heap gives back the same memory
// file after file: such a run does not reach 1 MB.
constexpr std::size_t kScratchPagedBytes = std::size_t{1} << 20;

// A scratch array of trivial values, written before it is read: on zeroed
// pages from `pagedFrom` bytes on, from the heap below. A maker of one array
// at a time takes pages from kPagedBytes on.
template <class T>
class ScratchArray {
public:
    ScratchArray() = default;
    explicit ScratchArray(std::size_t count, std::size_t pagedFrom = kScratchPagedBytes) : count_(count) {
        if (count * sizeof(T) >= pagedFrom)
            mapped_ = static_cast<T*>(mapZeroedPages(count * sizeof(T)));
        else
            heap_ = std::make_unique_for_overwrite<T[]>(count);
    }
    ScratchArray(ScratchArray&& other) noexcept
        : count_(std::exchange(other.count_, 0)), mapped_(std::exchange(other.mapped_, nullptr)),
          heap_(std::move(other.heap_)) {}
    ScratchArray& operator=(ScratchArray&& other) noexcept {
        ScratchArray moved(std::move(other));
        std::swap(count_, moved.count_);
        std::swap(mapped_, moved.mapped_);
        std::swap(heap_, moved.heap_);
        return *this;
    }
    ~ScratchArray() {
        if (mapped_ != nullptr)
            unmapZeroedPages(mapped_, count_ * sizeof(T));
    }

    T* data() { return mapped_ != nullptr ? mapped_ : heap_.get(); }
    const T* data() const { return mapped_ != nullptr ? mapped_ : heap_.get(); }
    std::size_t size() const { return count_; }

private:
    std::size_t count_ = 0;
    T* mapped_ = nullptr;
    std::unique_ptr<T[]> heap_;
};

// An allocator for containers of trivial values that may be large and are
// filled when made, such as a picture's pixels: blocks of kPagedBytes or
// more on Dense zeroed pages, smaller ones from the heap.
template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count * sizeof(T) >= kPagedBytes)
            return static_cast<T*>(mapZeroedPages(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        if (count * sizeof(T) >= kPagedBytes)
            unmapZeroedPages(memory, count * sizeof(T));
        else
            std::allocator<T>().deallocate(memory, count);
    }

    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace orv
