#pragma once

#include "sample/sample_store.h"
#include "ui/canvas.h"

#include <cstdint>

namespace orv {

// Density scatter plot: p1 up the vertical axis, p2 along the horizontal one.
// Rewrites the C x C block of the density grid and the whole picture.
void plot(TSampleStore& store, Canvas& canvas, std::int32_t p1, std::int32_t p2);

// The gated, smoothed histogram of parameter p as red bars over two axes.
void plotHist(const TSampleStore& store, Canvas& canvas, std::int32_t p);

} // namespace orv
