#include "gating/gate.h"

#include "base/real_math.h"
#include "base/wrap32.h"
#include "text/format.h"

#include <string>

namespace orv {

namespace {

void drawGateOutline(TSampleStore& store, GateOutline& outline) {
    store.focusRect = TRect{store.gateX1, store.gateY1, store.gateX2, store.gateY2};
    outline.drawFocusRect(store.focusRect);
}

// Pixel rows count downward while channels count upward from the bottom
// edge. The difference wraps like every 32-bit integer step of the program;
// only the quotient and the scaling are real arithmetic.
std::int32_t channelFromRow(std::int32_t y, std::int32_t height, std::int32_t channels) {
    const Real fraction = divide(static_cast<Real>(wrapSub(height, y)), static_cast<Real>(height));
    return Trunc(fraction * static_cast<Real>(channels));
}

std::int32_t channelFromColumn(std::int32_t x, std::int32_t width, std::int32_t channels) {
    const Real fraction = divide(static_cast<Real>(x), static_cast<Real>(width));
    return Trunc(fraction * static_cast<Real>(channels));
}

} // namespace

void resetGate(TSampleStore& store) {
    store.gateX1 = 0;
    store.gateY1 = 0;
    store.gateX2 = 1023;
    store.gateY2 = 1023;
}

void gatePress(TSampleStore& store, GateDrag& drag, std::int32_t x, std::int32_t y) {
    store.gateX1 = x;
    store.gateY1 = y;
    store.dragging = true;
    drag.pressedWithoutMove = true;
}

void gateMove(TSampleStore& store, GateDrag& drag, GateOutline& outline, std::int32_t x, std::int32_t y) {
    if (!store.dragging)
        return;
    drag.pressedWithoutMove = false;
    store.gateX2 = x;
    store.gateY2 = y;
    // Earlier outlines are not removed: each move adds one, and only the
    // ones that coincide cancel out.
    drawGateOutline(store, outline);
}

void gateRelease(TSampleStore& store, GateDrag& drag, GateOutline& outline, LogSink& log, std::int32_t x,
                 std::int32_t y) {
    // A plain click would otherwise convert whatever corner the previous gate
    // left behind; the release point is the only position the operator gave.
    // A release with no press before it keeps the fields as they are.
    if (drag.pressedWithoutMove) {
        store.gateX2 = x;
        store.gateY2 = y;
    }
    drag.pressedWithoutMove = false;

    store.dragging = false;
    // Drawn a second time, the last move's outline disappears.
    drawGateOutline(store, outline);

    const std::int32_t width = outline.width();
    const std::int32_t height = outline.height();
    const std::int32_t channels = store.channelCount;
    const std::int32_t pressX = store.gateX1;
    const std::int32_t pressY = store.gateY1;
    const std::int32_t lastX = store.gateX2;
    const std::int32_t lastY = store.gateY2;

    // One bound at a time: when a far-off position raises, the bounds before
    // it keep their new values and the rest keep their pixels.
    store.gateX1 = channelFromRow(lastY, height, channels);
    store.gateX2 = channelFromRow(pressY, height, channels);
    store.gateY1 = channelFromColumn(pressX, width, channels);
    store.gateY2 = channelFromColumn(lastX, width, channels);

    log.appendLine("");
    log.appendLine("Mouse Coordinates are " + fmtInt(store.gateX1) + ":" + fmtInt(store.gateY1));
    log.appendLine(std::string(22, ' ') + fmtInt(store.gateX2) + ":" + fmtInt(store.gateY2));
    log.appendLine("");
}

} // namespace orv
