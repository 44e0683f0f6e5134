#include "sample/event_loader.h"

#include "base/input_file.h"
#include "base/run_error.h"
#include "base/wrap32.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace orv {

namespace {

// The loader consumes the file byte by byte in meaning, but fetches it in
// blocks: one read call per value would dominate the load time.
constexpr std::size_t kBlockSize = 64 * 1024;

class DataBytes {
public:
    explicit DataBytes(const std::string& fileName) : file_(fileName) {}

    // Reads and drops count bytes; a file that ends first is an error even
    // when nothing would be stored after them.
    void skip(std::int32_t count) {
        auto left = static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
        while (left > 0) {
            if (!fill())
                raiseReadBeyondEnd();
            const std::size_t used = std::min(left, len_);
            pos_ = used;
            left -= used;
        }
    }

    std::int64_t buffered() const { return static_cast<std::int64_t>(len_ - pos_); }

    // Only after hasBytes said the bytes are there.
    const unsigned char* takeBuffered(std::int64_t count) {
        const unsigned char* bytes = buffer_ + pos_;
        pos_ += static_cast<std::size_t>(count);
        return bytes;
    }

    unsigned char take() {
        if (pos_ == len_ && !fill())
            raiseReadBeyondEnd();
        return buffer_[pos_++];
    }

private:
    bool fill() {
        pos_ = 0;
        len_ = file_.read(buffer_, sizeof buffer_);
        return len_ > 0;
    }

    InputFile file_;
    unsigned char buffer_[kBlockSize];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Most significant byte first, in 32 bits: of a value wider than four bytes
// only the last four remain.
template <class Next>
std::int32_t assemble(std::int32_t width, Next next) {
    std::int32_t value = 0;
    for (std::int32_t k = 1; k < width; ++k)
        value = wrapShl(wrapAdd(value, next()), 8);
    return wrapAdd(value, next());
}

// kWidth is the value width when it is at most four, so that the compiler
// can unroll the assembly, and 0 for any wider value.
template <std::int32_t kWidth>
void loadEvents(DataBytes& file, TSampleStore& store, std::int32_t width) {
    const std::int32_t events = store.eventCount;
    const std::int32_t parameters = store.parameterCount;
    const std::int32_t w = kWidth > 0 ? kWidth : width;
    // Of a wider value only its last four bytes survive the shifts, so a
    // value whose bytes are all at hand is put together from those alone.
    const std::int32_t skipped = kWidth > 0 ? 0 : w - 4;
    const std::int64_t eventBytes = std::int64_t{w} * parameters;
    const bool fits = parameters <= kMaxParameters;
    for (std::int32_t e = 0; e < events;) {
        // The whole events at hand in the buffer are decoded a parameter at
        // a time: each column of the matrix is then written in order, which
        // is what makes a load about as fast as a plain copy.
        const std::int64_t run = fits ? std::min({file.buffered() / eventBytes, std::int64_t{events} - e,
                                                  std::int64_t{kMaxEvents} - e})
                                      : 0;
        if (run > 0) {
            const unsigned char* block = file.takeBuffered(run * eventBytes);
            for (std::int32_t p = 0; p < parameters; ++p) {
                const unsigned char* in = block + std::int64_t{p} * w + skipped;
                std::int32_t* out = &store.events[p][e];
                for (std::int64_t i = 0; i < run; ++i, in += eventBytes) {
                    const unsigned char* at = in;
                    out[i] = assemble(kWidth > 0 ? kWidth : 4, [&at] { return *at++; });
                }
            }
            e += static_cast<std::int32_t>(run);
            continue;
        }
        // An event across a block boundary or the end of the file, or one
        // whose size the reader never gives: byte by byte. Such sizes are
        // still read in full, so the bytes consumed and the point where a
        // short file fails stay the same, but what lies outside the matrix
        // is dropped rather than written past it.
        for (std::int32_t p = 0; p < parameters; ++p) {
            const std::int32_t value = assemble(w, [&file] { return file.take(); });
            if (p < kMaxParameters && e < kMaxEvents)
                store.events[p][e] = value;
        }
        ++e;
    }
}

} // namespace

void processData(TSampleStore& store, const std::string& fileName) {
    DataBytes file(fileName);
    // This reading's instruments put forward and side scatter first.
    store.forwardScatter = 1;
    store.sideScatter = 2;
    std::fill(std::begin(store.logicleTop), std::end(store.logicleTop), 0.0);
    file.skip(store.dataStart);
    if (store.eventCount <= 0 || store.parameterCount <= 0)
        return;
    // One byte a value also for a width of 0 or less.
    const std::int32_t width = store.bytesPerValue > 0 ? store.bytesPerValue : 1;
    switch (width) {
    case 1:
        loadEvents<1>(file, store, width);
        break;
    case 2:
        loadEvents<2>(file, store, width);
        break;
    case 3:
        loadEvents<3>(file, store, width);
        break;
    case 4:
        loadEvents<4>(file, store, width);
        break;
    default:
        loadEvents<0>(file, store, width);
        break;
    }
}

} // namespace orv
