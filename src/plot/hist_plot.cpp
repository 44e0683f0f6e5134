#include "base/real_math.h"
#include "gating/histogram.h"
#include "plot/plots.h"

#include <algorithm>

namespace orv {

namespace {

constexpr Colour kBarColour = kRed;
constexpr std::int32_t kTickHalfLength = 8;

// W x 0.2 and the like: the factor is a double constant, the product is taken
// in extended precision before it is truncated.
Real times(std::int32_t pixels, double factor) {
    return static_cast<Real>(pixels) * static_cast<Real>(factor);
}

} // namespace

void plotHist(const TSampleStore& store, Canvas& canvas, std::int32_t p) {
    // Refused before the canvas is locked: even locking creates the picture,
    // and a refused parameter must leave the picture area as it was.
    checkParameter(p);

    const CanvasLock lock(canvas);
    const std::int32_t w = canvas.width();
    const std::int32_t h = canvas.height();

    // The left margin follows the height and the axis row the width; swapping
    // them would move both axes on a picture that is not square.
    const std::int32_t x0 = Trunc(times(h, 0.2));
    const std::int32_t base = Trunc(times(w, 0.8));

    canvas.setBrushColor(kWhite);
    canvas.fillRect(0, 0, w, h);

    canvas.moveTo(x0, base);
    canvas.lineTo(x0, 0);
    canvas.moveTo(x0, base);
    canvas.lineTo(w, base);

    const double step = toDouble(divide(static_cast<Real>(w) - times(w, 0.2), 4.0L));
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::int32_t x = Trunc(static_cast<Real>(i) * static_cast<Real>(step) + static_cast<Real>(x0));
        canvas.moveTo(x, base);
        canvas.lineTo(x, base + kTickHalfLength);
        canvas.lineTo(x, base - kTickHalfLength);
    }

    THistogram hist;
    makeHist(hist, store, p, store.eventCount, store.channelCount);

    const std::int32_t channels = channelsInGrid(store.channelCount);
    // Channel 0 gathers the events piled up at the bottom of the range; it
    // does not set the scale, so it cannot flatten the rest of the histogram.
    std::int32_t max = 0;
    for (std::int32_t f = 1; f < channels; ++f)
        max = std::max(max, hist[static_cast<std::size_t>(f)]);
    if (max == 0)
        max = 1;

    // Kept as doubles from here to the bars; each bar's own arithmetic is
    // extended, which decides the bottom row of some bars.
    const double bw = toDouble(divide(static_cast<Real>(w), static_cast<Real>(kGridSize)));
    const double scale = toDouble(divide(static_cast<Real>(h), static_cast<Real>(max)));

    for (std::int32_t f = 0; f < channels; ++f) {
        const std::int32_t g = hist[static_cast<std::size_t>(f)];
        const Real leftEdge = static_cast<Real>(f) * static_cast<Real>(bw) + static_cast<Real>(x0);
        const std::int32_t left = Trunc(leftEdge);
        const std::int32_t right = Trunc(leftEdge + static_cast<Real>(bw));
        const std::int32_t bottom = Trunc(static_cast<Real>(base) - static_cast<Real>(g) * static_cast<Real>(scale));
        // The fill runs from the axis row upward, so the baseline row is part
        // of every bar that paints at all.
        canvas.setBrushColor(kBarColour);
        canvas.fillRect(left, base, right, bottom);
    }
}

} // namespace orv
