#include "plot/plots.h"

#include "base/real_math.h"
#include "base/wrap32.h"
#include "gating/gate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orv {

namespace {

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

// 0 <= a < size and 0 <= b < size in one comparison: a negative value turns
// into a huge unsigned one.
bool bothBelow(std::int32_t a, std::int32_t b, std::int32_t size) {
    return (static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)) < static_cast<std::uint32_t>(size);
}

// The cells of the block the plot paints, gathered row by row: for each row,
// the filled columns in ascending order with their counts. The events are
// first sorted by row, so that each row of the grid can be counted on its
// own and written once, whole and in order; counted straight into the 4 MB
// grid, events in no particular order would each wait on memory. The plot
// then paints from this list rather than from the grid. The list is the
// grid's own (the store's memory): a plot takes none of its own from the
// heap, and a plot over all channels leaves it as the whole grid.
class FilledCells {
public:
    explicit FilledCells(DensityGrid& grid) : grid_(grid), list_(grid.list()) {}

    // Counts every gated event with a cell into the grid. Each row of the
    // block is written whole, which also clears what an earlier plot left
    // in it. Gives the largest count made inside the block.
    std::int32_t count(const TSampleStore& store, std::int32_t p1, std::int32_t p2, std::int32_t block);

    std::int32_t rowBegin(std::int32_t r) const { return list_.rowStart[r]; }
    std::int32_t rowEnd(std::int32_t r) const { return list_.rowStart[r] + list_.filled[r]; }
    std::int32_t column(std::int32_t i) const { return list_.entries[i] & (kGridSize - 1); }
    std::int32_t countAt(std::int32_t i) const { return list_.entries[i] >> kColumnBits; }

private:
    static constexpr std::int32_t kColumnBits = DensityGrid::FilledList::kColumnBits;
    static_assert(kGridSize == 1 << kColumnBits);
    static constexpr std::int32_t kBitsPerWord = 64;
    static constexpr std::int32_t kRowsAhead = 2;
    static constexpr std::size_t kCacheLine = 64;

    DensityGrid& grid_;
    // First each row's events' columns; then, in their place, each filled
    // cell.
    DensityGrid::FilledList& list_;
};

std::int32_t FilledCells::count(const TSampleStore& store, std::int32_t p1, std::int32_t p2, std::int32_t block) {
    const std::int32_t* first = store.events[p1 - 1];
    const std::int32_t* second = store.events[p2 - 1];
    const std::int32_t events = eventsInMatrix(store.eventCount);
    std::int32_t* const entries = list_.entries;
    std::int32_t* const rowStart = list_.rowStart;

    // A block of every channel replaces the whole grid: the list is left as
    // the grid and the cells are not written. A smaller one needs the cells
    // themselves, written out before the list is used to count.
    const bool whole = block == kGridSize;
    std::int32_t(*const cells)[kGridSize] = whole ? nullptr : grid_.rows();

    // Events per row, then where each row's run of columns starts. Gated
    // events in cells outside the block count into what earlier plots left
    // there and get no mark (a block of every channel has no such cells); a
    // gate dragged past the picture's edge can admit values that have no
    // cell at all, and those are left out.
    std::fill_n(rowStart, block + 1, 0);
    for (std::int32_t e = 0; e < events; ++e) {
        const std::int32_t a = first[e];
        const std::int32_t b = second[e];
        if (!inGate1(store, a, b))
            continue;
        if (bothBelow(a, b, block))
            ++rowStart[b + 1];
        else if (!whole && bothBelow(a, b, kGridSize))
            ++cells[b][a];
    }
    for (std::int32_t r = 0; r < block; ++r)
        rowStart[r + 1] += rowStart[r];
    std::int32_t next[kGridSize];
    std::copy_n(rowStart, block, next);
    // The second pass tests each event again rather than keeping a list of
    // the ones that passed: the tests are cheaper than the memory.
    for (std::int32_t e = 0; e < events; ++e) {
        const std::int32_t a = first[e];
        const std::int32_t b = second[e];
        if (inGate1(store, a, b) && bothBelow(a, b, block))
            entries[next[b]++] = a;
    }

    // Each row is counted in a small table that stays in the nearest cache
    // and then written to the grid whole, which also clears the rest of the
    // row. The table is left all zero again by the walk over its cells.
    std::int32_t largest = 0;
    std::int32_t counts[kGridSize] = {};
    std::uint64_t seen[kGridSize / kBitsPerWord] = {};
    const std::int32_t words = (block + kBitsPerWord - 1) / kBitsPerWord;
    for (std::int32_t r = 0; r < block; ++r) {
        for (std::int32_t i = rowStart[r]; i < rowStart[r + 1]; ++i) {
            const auto c = static_cast<std::uint32_t>(entries[i]);
            largest = std::max(largest, ++counts[c]);
            seen[c / kBitsPerWord] |= std::uint64_t{1} << (c % kBitsPerWord);
        }
        if (!whole) {
            // Writing a row of the grid waits on memory for each of its
            // lines unless they were asked for a little ahead.
            if (r + kRowsAhead < block) {
                const char* ahead = reinterpret_cast<const char*>(cells[r + kRowsAhead]);
                for (std::size_t k = 0; k < static_cast<std::size_t>(block) * sizeof(std::int32_t); k += kCacheLine)
                    __builtin_prefetch(ahead + k, 1);
            }
            std::copy_n(counts, block, cells[r]);
        }
        // Lowest bit first keeps the columns in ascending order. A row has
        // no more filled cells than events, so the entries written here never
        // pass the ones still to be read.
        std::int32_t out = rowStart[r];
        for (std::int32_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
                const std::int32_t c = w * kBitsPerWord + std::countr_zero(bits);
                entries[out++] = counts[c] << kColumnBits | c;
                counts[c] = 0;
            }
            seen[w] = 0;
        }
        list_.filled[r] = out - rowStart[r];
    }
    if (whole)
        grid_.setListed();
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
std::int32_t largestOutsideBlock(DensityGrid& grid, std::int32_t block) {
    if (block == kGridSize)
        return 0;
    const auto& cells = grid.rows();
    std::int32_t largest = 0;
    const auto columns = static_cast<std::size_t>(kGridSize - block);
    for (std::int32_t r = 0; r < block; ++r)
        largest = std::max(largest, largestIn(&cells[r][block], columns));
    for (std::int32_t r = block; r < kGridSize; ++r)
        largest = std::max(largest, largestIn(cells[r], kGridSize));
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

// Every mark's corners depend only on its row or only on its column, so
// they are rounded once per row and per column instead of once per cell.
struct MarkCorners {
    std::int32_t left[kGridSize];
    std::int32_t right[kGridSize];
    std::int32_t top[kGridSize];
    std::int32_t bottom[kGridSize];

    void place(std::int32_t block, double sx, double sy, std::int32_t height) {
        for (std::int32_t i = 0; i < block; ++i) {
            const Real x = static_cast<Real>(i) * static_cast<Real>(sx);
            left[i] = Round(x);
            right[i] = Round(x + 2.0L);
            const Real y = static_cast<Real>(i) * static_cast<Real>(sy);
            top[i] = wrapSub(height, Round(y));
            bottom[i] = wrapSub(height, Round(y + 2.0L));
        }
    }
};

// Later marks cover earlier ones where they overlap, so the order counts:
// the rows of the grid left to right, within a row its cells bottom to top.
void paintMarks(Canvas& canvas, const FilledCells& filled, const Shades& shades, const MarkCorners& corners,
                std::int32_t block) {
    for (std::int32_t r = 0; r < block; ++r) {
        const std::int32_t left = corners.left[r];
        const std::int32_t right = corners.right[r];
        const std::int32_t end = filled.rowEnd(r);
        for (std::int32_t i = filled.rowBegin(r); i < end; ++i) {
            const std::int32_t c = filled.column(i);
            canvas.setBrushColor(shades.of(filled.countAt(i)));
            canvas.rectangle(left, corners.top[c], right, corners.bottom[c]);
            canvas.fillRect(left, corners.top[c], right, corners.bottom[c]);
        }
    }
}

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

    const std::int32_t block = channelsInGrid(store.channelCount);
    FilledCells filled(store.densityGrid);
    // Counting also adds to cells outside the block, so their maximum is
    // taken only once every event is in.
    const std::int32_t largestInBlock = filled.count(store, p1, p2, block);
    std::int32_t largest = std::max(largestInBlock, largestOutsideBlock(store.densityGrid, block));

    // Before any file there are no channels: this raises with the picture
    // showing the background and the grid only.
    const Real channels = static_cast<Real>(store.channelCount);
    const double sx = toDouble(divide(static_cast<Real>(width), channels));
    const double sy = toDouble(divide(static_cast<Real>(height), channels));

    if (largest == 0)
        largest = 1;
    const Shades shades(toDouble(divide(16777215.0L, static_cast<Real>(largest))));

    MarkCorners corners;
    corners.place(block, sx, sy, height);
    paintMarks(canvas, filled, shades, corners, block);
}

} // namespace orv
