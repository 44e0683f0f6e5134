#include "plot/plots.h"

#include "base/real_math.h"
#include "base/run_error.h"
#include "base/wrap32.h"
#include "gating/gate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orv {

namespace {

void checkParameter(std::int32_t p) {
    if (p < 1 || p > kMaxParameters)
        raiseParameterOutOfRange(p);
}

// A loaded sample has 0, 256 or 1024 channels and at most 32000 events; the
// limits only keep a damaged store from indexing outside its arrays.
std::int32_t gridBlock(std::int32_t channels) { return std::clamp(channels, 0, kGridSize); }
std::int32_t loadedEvents(std::int32_t count) { return std::clamp(count, 0, kMaxEvents); }

void drawGrid(Canvas& canvas, std::int32_t width, std::int32_t height) {
    const double stepX = toDouble(divide(static_cast<Real>(width), 4.0L));
    for (int i = 0; i < 4; ++i) {
        const std::int32_t x = Trunc(static_cast<Real>(i) * static_cast<Real>(stepX));
        canvas.moveTo(x, 0);
        canvas.lineTo(x, height);
    }
    const double stepY = toDouble(divide(static_cast<Real>(height), 4.0L));
    for (int i = 0; i < 4; ++i) {
        const std::int32_t y = Trunc(static_cast<Real>(i) * static_cast<Real>(stepY));
        canvas.moveTo(0, y);
        canvas.lineTo(width, y);
    }
}

// One bit a cell, set while counting, so that painting can go through the
// filled cells in order without reading the whole grid a second time.
constexpr std::int32_t kBitsPerWord = 64;
using FilledCells = std::uint64_t[kGridSize][kGridSize / kBitsPerWord];

// Events come in no particular order, so nearly every count would wait for
// memory; the cell of the event this many places ahead is fetched early.
constexpr std::int32_t kPrefetchDistance = 16;

bool hasCell(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)) < kGridSize;
}

// Gives the largest count it made: every cell of the block was cleared
// before, so that is the block's maximum without reading it again.
std::int32_t countGatedEvents(TSampleStore& store, std::int32_t p1, std::int32_t p2, FilledCells& filled) {
    const std::int32_t* first = store.events[p1 - 1];
    const std::int32_t* second = store.events[p2 - 1];
    const std::int32_t count = loadedEvents(store.eventCount);
    std::int32_t largest = 0;
    for (std::int32_t e = 0; e < count; ++e) {
        if (e + kPrefetchDistance < count) {
            const std::int32_t aheadA = first[e + kPrefetchDistance];
            const std::int32_t aheadB = second[e + kPrefetchDistance];
            if (hasCell(aheadA, aheadB))
                __builtin_prefetch(&store.densityGrid[aheadB][aheadA], 1);
        }
        const std::int32_t a = first[e];
        const std::int32_t b = second[e];
        if (!inGate1(store, a, b))
            continue;
        // A gate dragged past the picture's edge can admit values that have
        // no cell; those events are left out.
        if (!hasCell(a, b))
            continue;
        largest = std::max(largest, ++store.densityGrid[b][a]);
        filled[b][a / kBitsPerWord] |= std::uint64_t{1} << (a % kBitsPerWord);
    }
    return largest;
}

std::int32_t largestIn(const std::int32_t* cell, std::size_t count) {
    std::int32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, cell[i]);
    return largest;
}

// Cells outside the block this plot cleared still hold an earlier sample's
// counts, and they take part in the maximum as well.
std::int32_t largestOutsideBlock(const TSampleStore& store, std::int32_t block) {
    std::int32_t largest = 0;
    const auto columns = static_cast<std::size_t>(kGridSize - block);
    for (std::int32_t r = 0; r < block; ++r)
        largest = std::max(largest, largestIn(&store.densityGrid[r][block], columns));
    for (std::int32_t r = block; r < kGridSize; ++r)
        largest = std::max(largest, largestIn(store.densityGrid[r], kGridSize));
    return largest;
}

// A count's colour, scaled against the fullest cell. Most cells of a sample
// hold small counts, so their colours are worked out once a plot.
class Shades {
public:
    explicit Shades(double factor) : factor_(factor) {
        for (std::int32_t n = 1; n < kCached; ++n)
            cached_[n] = scale(n);
    }

    Colour of(std::int32_t n) const { return n > 0 && n < kCached ? cached_[n] : scale(n); }

private:
    // The product is taken in double on purpose: for some maxima the fullest
    // cell then lands just below white (11 gives 0xFFFFFE).
    Colour scale(std::int32_t n) const {
        return static_cast<Colour>(Trunc(static_cast<double>(n) * factor_));
    }

    static constexpr std::int32_t kCached = 64;
    double factor_;
    Colour cached_[kCached] = {};
};

} // namespace

void plot(TSampleStore& store, Canvas& canvas, std::int32_t p1, std::int32_t p2) {
    checkParameter(p1);
    checkParameter(p2);

    CanvasLock lock(canvas);
    const std::int32_t width = canvas.width();
    const std::int32_t height = canvas.height();

    canvas.setBrushColor(kWhite);
    canvas.fillRect(0, 0, width, height);
    drawGrid(canvas, width, height);

    const std::int32_t block = gridBlock(store.channelCount);
    for (std::int32_t r = 0; r < block; ++r)
        std::fill_n(store.densityGrid[r], block, 0);
    FilledCells filled = {};
    std::int32_t largest = std::max(countGatedEvents(store, p1, p2, filled), largestOutsideBlock(store, block));

    // Before any file there are no channels: this raises with the picture
    // showing the background and the grid only.
    const Real channels = static_cast<Real>(store.channelCount);
    const double sx = toDouble(divide(static_cast<Real>(width), channels));
    const double sy = toDouble(divide(static_cast<Real>(height), channels));

    if (largest == 0)
        largest = 1;
    const Shades shades(toDouble(divide(16777215.0L, static_cast<Real>(largest))));

    // Every mark's corners depend only on its row or only on its column, so
    // they are rounded once per row and per column instead of once per cell.
    std::int32_t left[kGridSize];
    std::int32_t right[kGridSize];
    std::int32_t top[kGridSize];
    std::int32_t bottom[kGridSize];
    for (std::int32_t i = 0; i < block; ++i) {
        const Real x = static_cast<Real>(i) * static_cast<Real>(sx);
        left[i] = Round(x);
        right[i] = Round(x + 2.0L);
        const Real y = static_cast<Real>(i) * static_cast<Real>(sy);
        top[i] = wrapSub(height, Round(y));
        bottom[i] = wrapSub(height, Round(y + 2.0L));
    }

    const std::int32_t words = (block + kBitsPerWord - 1) / kBitsPerWord;
    for (std::int32_t r = 0; r < block; ++r) {
        const std::int32_t* row = store.densityGrid[r];
        // The next row's filled cells are fetched while this one is painted.
        if (r + 1 < block) {
            for (std::int32_t w = 0; w < words; ++w)
                for (std::uint64_t bits = filled[r + 1][w]; bits != 0; bits &= bits - 1)
                    __builtin_prefetch(&store.densityGrid[r + 1][w * kBitsPerWord + std::countr_zero(bits)]);
        }
        for (std::int32_t w = 0; w < words; ++w) {
            // Lowest bit first keeps the columns in ascending order; cells
            // counted beyond the block have no mark.
            for (std::uint64_t bits = filled[r][w]; bits != 0; bits &= bits - 1) {
                const std::int32_t c = w * kBitsPerWord + std::countr_zero(bits);
                if (c >= block)
                    break;
                canvas.setBrushColor(shades.of(row[c]));
                canvas.rectangle(left[r], top[c], right[r], bottom[c]);
                canvas.fillRect(left[r], top[c], right[r], bottom[c]);
            }
        }
    }
}

} // namespace orv
