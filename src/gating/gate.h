#pragma once

#include "base/log_sink.h"
#include "sample/sample_store.h"

#include <cstdint>

namespace orv {

// True when gateX1 <= a <= gateX2 and gateY1 <= b <= gateY2. a is the value
// plotted vertically, b the one plotted horizontally. Inline: the plots and
// the histogram test every event with it.
inline bool inGate1(const TSampleStore& store, std::int32_t a, std::int32_t b) {
    return store.gateX1 <= a && a <= store.gateX2 && store.gateY1 <= b && b <= store.gateY2;
}

// Where the gate draws its outline while the mouse drags: the picture the
// mouse is over. The outline inverts pixels, so the same rectangle drawn
// twice leaves the picture as it was. The gate needs nothing else of the
// picture than its size, which turns pixels into channels.
class GateOutline {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void drawFocusRect(const TRect& box) = 0;

protected:
    GateOutline() = default;
    GateOutline(const GateOutline&) = default;
    GateOutline& operator=(const GateOutline&) = default;
    ~GateOutline() = default;
};

// The default gate: 0, 0 to 1023, 1023. Touches nothing else.
void resetGate(TSampleStore& store);

// What the mouse handlers need to know beyond the store: whether the button
// went down with no move since, so that a plain click uses the release point.
struct GateDrag {
    bool pressedWithoutMove = false;
};

// Mouse press on the picture: starts a drag at (x, y).
void gatePress(TSampleStore& store, GateDrag& drag, std::int32_t x, std::int32_t y);
// Mouse move: while dragging, adds one more focus rectangle from the press to (x, y).
void gateMove(TSampleStore& store, GateDrag& drag, GateOutline& outline, std::int32_t x, std::int32_t y);
// Mouse release: removes the last outline, turns the pixel rectangle into
// channel ranges of the loaded sample and logs them.
void gateRelease(TSampleStore& store, GateDrag& drag, GateOutline& outline, LogSink& log, std::int32_t x,
                 std::int32_t y);

} // namespace orv
