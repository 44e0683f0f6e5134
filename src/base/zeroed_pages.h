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

// A scratch array of trivial values, written before it is read, for one
// that may be large: a few megabytes on small pages cost a page fault every
// 4 KB on first use, more than the work done with them. A large one takes
// Dense zeroed pages, a few faults; a small one comes from the heap, where
// the memory of earlier ones is used again without faults.
template <class T>
class ScratchArray {
public:
    ScratchArray() = default;
    explicit ScratchArray(std::size_t count) : count_(count) {
        if (count * sizeof(T) >= kPagedBytes)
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
    static constexpr std::size_t kPagedBytes = std::size_t{1} << 20;

    std::size_t count_ = 0;
    T* mapped_ = nullptr;
    std::unique_ptr<T[]> heap_;
};

} // namespace orv
