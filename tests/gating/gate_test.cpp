/*
 * Drives the mouse gate through press, move and release, then checks the store's bounds, the log
 * lines and the picture. While a drag runs, the four bounds hold pixel positions, and the release
 * turns them into channel values in place, so the same fields mean different things before and
 * after it. The fixture joins one store, one drag state and one canvas, and its short helpers pass
 * them to the free functions. Outlines are drawn by inversion, so drawing the same one twice
 * leaves the picture as it was.
 */
#include "gating/gate.h"

#include "base/run_error.h"
#include "support/ascii_picture.h"
#include "support/recording_log.h"
#include "ui/canvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

struct Gate {
    std::int32_t x1, x2, y1, y2;
    bool operator==(const Gate&) const = default;
};

// Found by argument-dependent lookup, so it has to stay in Gate's namespace; without it a failed
// comparison would print raw bytes.
void PrintTo(const Gate& g, std::ostream* os) {
    *os << "X " << g.x1 << ".." << g.x2 << ", Y " << g.y1 << ".." << g.y2;
}

// The window hands the gate its picture's canvas the same way.
class CanvasOutline final : public GateOutline {
public:
    explicit CanvasOutline(Canvas& canvas) : canvas_(canvas) {}
    int width() const override { return canvas_.width(); }
    int height() const override { return canvas_.height(); }
    void drawFocusRect(const TRect& box) override { canvas_.drawFocusRect(box.left, box.top, box.right, box.bottom); }

private:
    // Borrowed, not owned: the canvas must outlive this object.
    Canvas& canvas_;
};

class GateTest : public testing::Test {
protected:
    // The expected channel numbers below depend on this default size, 361 across and 321 down. A
    // zeroed store would admit only the pair (0, 0), so the bounds are reset first.
    explicit GateTest(int width = 361, int height = 321) : area(width, height), canvas(area) {
        resetGate(*store);
    }

    Gate gate() const { return {store->gateX1, store->gateX2, store->gateY1, store->gateY2}; }
    void setGate(Gate g) {
        store->gateX1 = g.x1;
        store->gateX2 = g.x2;
        store->gateY1 = g.y1;
        store->gateY2 = g.y2;
    }

    void press(std::int32_t x, std::int32_t y) { gatePress(*store, drag, x, y); }
    void move(std::int32_t x, std::int32_t y) { gateMove(*store, drag, outline, x, y); }
    void release(std::int32_t x, std::int32_t y) { gateRelease(*store, drag, outline, log, x, y); }

    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    GateDrag drag;
    // Members are built in the order declared: canvas is made from area and outline binds to
    // canvas, so these three must keep their order.
    PictureArea area;
    Canvas canvas;
    CanvasOutline outline{canvas};
    test::RecordingLog log;
};

TEST_F(GateTest, BoundsAreInclusiveSignedRanges) {
    struct Case {
        Gate gate;
        std::int32_t a, b;
        bool admitted;
    };
    const Gate all{0, 1023, 0, 1023};
    const Gate wide{-50, 2000, -7, 1500};
    // No value is both at least 600 and at most 400, so swapped bounds admit nothing; they are not
    // put in order first.
    const Gate reversed{600, 400, 0, 1023};
    const std::vector<Case> cases{
        {all, 0, 0, true},       {all, 1023, 1023, true},  {all, 1024, 5, false},
        {all, 5, 1024, false},   {all, -1, 5, false},      {all, 5, -1, false},
        {all, INT_MIN, 5, false}, {all, 5, INT_MAX, false},
        // a is tested against the X bounds, b against the Y bounds.
        {{10, 20, 100, 200}, 10, 200, true},
        {{10, 20, 100, 200}, 20, 100, true},
        {{10, 20, 100, 200}, 100, 10, false},
        {{10, 20, 100, 200}, 21, 150, false},
        {{10, 20, 100, 200}, 15, 99, false},
        {wide, -50, -7, true},   {wide, -51, 0, false},    {wide, 2000, 1500, true},
        {wide, 1500, 2000, false},
        {reversed, 500, 5, false}, {reversed, 600, 5, false}, {reversed, 400, 5, false},
    };
    for (const Case& c : cases) {
        setGate(c.gate);
        EXPECT_EQ(inGate1(*store, c.a, c.b), c.admitted)
            << testing::PrintToString(c.gate) << " with a=" << c.a << " b=" << c.b;
    }
}

TEST_F(GateTest, ResetSetsOnlyTheFourBounds) {
    setGate({7, 8, 9, 10});
    store->focusRect = {1, 2, 3, 4};
    store->dragging = true;
    resetGate(*store);
    EXPECT_EQ(gate(), (Gate{0, 1023, 0, 1023}));
    EXPECT_EQ(store->focusRect.left, 1);
    EXPECT_EQ(store->focusRect.bottom, 4);
    EXPECT_TRUE(store->dragging);
    EXPECT_FALSE(area.hasPicture());
}

TEST_F(GateTest, DragOnThePictureLogsTheChannelRanges) {
    store->channelCount = 256;
    press(100, 50);
    EXPECT_TRUE(store->dragging);
    EXPECT_FALSE(area.hasPicture()) << "a press draws nothing";
    move(200, 150);
    // The move has already fixed the end corner, so this far-off position must have no effect.
    release(999, 999);

    // Height gives X, measured up from the bottom edge, and width gives Y: X1 = 256 x (321 - 150)
    // / 321 = 136.4, X2 = 256 x (321 - 50) / 321 = 216.1, Y1 = 256 x 100 / 361 = 70.9, Y2 = 256 x
    // 200 / 361 = 141.8, each cut to a whole number.
    EXPECT_EQ(gate(), (Gate{136, 216, 70, 141}));
    EXPECT_FALSE(store->dragging);
    // The first pair is X1 and Y1, the second X2 and Y2, in channels rather than pixels, with a
    // blank line before and after.
    EXPECT_THAT(log.lines, ElementsAre("", "Mouse Coordinates are       136:       70",
                                       "                            216:      141", ""));
    EXPECT_EQ(store->focusRect.left, 100);
    EXPECT_EQ(store->focusRect.top, 50);
    EXPECT_EQ(store->focusRect.right, 200);
    EXPECT_EQ(store->focusRect.bottom, 150);
    // The release drew the one move's outline a second time.
    ASSERT_TRUE(area.hasPicture());
    EXPECT_EQ(*area.existingPicture(), Picture(361, 321));
}

TEST_F(GateTest, ConversionFollowsTheScatterPlotAxes) {
    struct Case {
        const char* what;
        std::int32_t channels;
        std::int32_t pressX, pressY, moveX, moveY;
        Gate expected;
    };
    // Bounds are neither sorted nor clipped to the picture. Dragging up leaves X1 above X2, a gate
    // that admits nothing. A press at x = -1 gives 1024 x -1 / 361 = -2.8 and so -2, and y = 0
    // gives the full channel count, one past the last channel.
    const std::vector<Case> cases{
        {"same drag at 1024 channels", 1024, 100, 50, 200, 150, {545, 864, 283, 567}},
        {"dragged up and left", 256, 200, 150, 100, 50, {216, 136, 141, 70}},
        {"whole picture", 1024, 0, 0, 361, 321, {0, 1024, 0, 1024}},
        {"top row gives the channel count", 256, 0, 0, 10, 0, {256, 256, 0, 7}},
        {"past the right edge", 1024, 100, 50, 500, 150, {545, 864, 283, 1418}},
        {"past the left edge", 1024, 100, 50, -50, 150, {545, 864, 283, -141}},
        {"just left of the edge truncates toward zero", 1024, -1, 50, 200, 150, {545, 864, -2, 567}},
        {"past the bottom edge", 1024, 100, 50, 200, 400, {-252, 864, 283, 567}},
        {"past the top edge", 256, 100, -20, 200, 150, {136, 271, 70, 141}},
        {"no file read", 0, 100, 50, 200, 150, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->channelCount = c.channels;
        press(c.pressX, c.pressY);
        move(c.moveX, c.moveY);
        release(0, 0);
        EXPECT_EQ(gate(), c.expected);
    }
}

TEST_F(GateTest, GateFromPastTheRightEdgeAdmitsValuesAbove1023) {
    store->channelCount = 1024;
    press(100, 0);
    move(400, 321);
    release(400, 321);
    // Y runs from 1024 x 100 / 361 = 283 to 1024 x 400 / 361 = 1134, so 1100 passes and 200 is too
    // low; X covers 0 to 1024.
    EXPECT_TRUE(inGate1(*store, 500, 1100));
    EXPECT_FALSE(inGate1(*store, 500, 200));
}

TEST_F(GateTest, ClickWithoutMoveUsesTheReleasePoint) {
    store->channelCount = 256;
    press(100, 50);
    release(200, 150);
    EXPECT_EQ(gate(), (Gate{136, 216, 70, 141}));
    EXPECT_THAT(log.lines, ElementsAre("", "Mouse Coordinates are       136:       70",
                                       "                            216:      141", ""));
    // Only the release drew, so its outline stays in the picture.
    EXPECT_EQ(area.existingPicture()->pixel(100, 50), kBlack);
    // The right and bottom edges are exclusive, so the far corner of the outline is (199, 149),
    // not (200, 150).
    EXPECT_EQ(area.existingPicture()->pixel(199, 149), kBlack);

    log.lines.clear();
    press(100, 50);
    release(100, 50);
    // Bounds are inclusive, so a click on one spot leaves a gate that admits exactly one value of
    // each parameter.
    EXPECT_EQ(gate(), (Gate{216, 216, 70, 70}));
}

TEST_F(GateTest, ReleaseWithoutPressConvertsTheFieldsAsTheyStand) {
    store->channelCount = 256;
    // After a reset the fields are read as pixels: (0, 0) to (1023, 1023).
    release(200, 150);
    // X1 = 256 x (321 - 1023) / 321 = -559.9 and Y2 = 256 x 1023 / 361 = 725.5; the release
    // position plays no part.
    EXPECT_EQ(gate(), (Gate{-559, 256, 0, 725}));
    EXPECT_EQ(log.lines.size(), 4U);

    // A second release after a completed click does not take its position
    // either.
    press(100, 50);
    release(200, 150);
    ASSERT_EQ(gate(), (Gate{136, 216, 70, 141}));
    release(300, 300);
    // The finished gate is converted again as if it were pixels: X1 = 256 x (321 - 141) / 321 =
    // 143.6 and Y1 = 256 x 136 / 361 = 96.4.
    EXPECT_EQ(gate(), (Gate{143, 200, 96, 153}));
}

TEST_F(GateTest, MoveWithoutPressDoesNothing) {
    move(20, 30);
    EXPECT_EQ(gate(), (Gate{0, 1023, 0, 1023}));
    EXPECT_FALSE(area.hasPicture());
    EXPECT_TRUE(log.lines.empty());
}

class SmallGateTest : public GateTest {
protected:
    // A picture of 12 by 9 pixels can be spelled out in full as text.
    SmallGateTest() : GateTest(12, 9) { store->channelCount = 256; }
};

TEST_F(SmallGateTest, EveryMoveAddsAnOutlineAndOnlyEqualOnesCancel) {
    // Outlines are dotted: only edge pixels with an even x + y are inverted. From (2, 1), the one
    // to (9, 7) covers x 2 to 8 and y 1 to 6, the one to (5, 4) x 2 to 4 and y 1 to 3. They share
    // (3, 1) and (2, 2), which cancel and show as gaps here.
    const std::vector<std::string> bothOutlines{
        "............",
        ".....#.#....",
        "....#...#...",
        "...#........",
        "..#.....#...",
        "............",
        "..#.#.#.#...",
        "............",
        "............"};
    press(2, 1);
    move(9, 7);
    move(5, 4);
    EXPECT_TRUE(test::pictureMatches(*area.existingPicture(), bothOutlines));
    // Back at the first position: that outline is drawn a second time and
    // goes, the smaller one stays.
    move(9, 7);
    EXPECT_TRUE(test::pictureMatches(*area.existingPicture(), {
        "............",
        "...#........",
        "..#.#.......",
        "...#........",
        "............",
        "............",
        "............",
        "............",
        "............"}));
    // The release draws the last position's outline once more.
    release(9, 7);
    EXPECT_TRUE(test::pictureMatches(*area.existingPicture(), bothOutlines));
}

TEST_F(SmallGateTest, OutlinesInvertWhateverThePictureShows) {
    canvas.setBrushColor(0x123456);
    // Only the left six columns are coloured, so the outlines cross both the fill and the blank
    // ground.
    canvas.fillRect(0, 0, 6, 9);
    const Picture before = *area.existingPicture();

    press(3, 2);
    move(8, 6);
    EXPECT_EQ(area.existingPicture()->pixel(3, 3), 0x123456U ^ 0xFFFFFFU);
    // 3 + 2 is odd, so this corner falls in a gap of the dotted line and keeps its colour.
    EXPECT_EQ(area.existingPicture()->pixel(3, 2), 0x123456U);
    // Drawn twice, the first outline is gone; the release draws the last
    // one a second time.
    move(8, 6);
    move(10, 8);
    release(10, 8);
    EXPECT_EQ(*area.existingPicture(), before);
}

TEST_F(GateTest, ConversionOutOfRangeKeepsTheBoundsAssignedSoFar) {
    struct Case {
        const char* what;
        std::int32_t moveX, moveY;
        Gate left;
    };
    // The bounds are assigned X1, X2, Y1, Y2; the raising one and those after
    // it keep their pixel values.
    const std::vector<Case> cases{
        {"far right", 2000000000, 150, {545, 864, 283, 150}},
        {"far above, the difference wrapping", 200, INT_MIN, {100, 200, 50, INT_MIN}},
        {"far below", 200, INT_MAX, {100, 200, 50, INT_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->channelCount = 1024;
        press(100, 50);
        move(c.moveX, c.moveY);
        EXPECT_THAT([&] { release(0, 0); },
                    ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
        // Far right, 1024 x 2000000000 / 361 is about 5.7e9, too large for 32 bits, but only Y2
        // depends on it, so the other three are already channels. The two vertical cases fail on
        // X1, which comes first, so all four stay pixels.
        EXPECT_EQ(gate(), c.left);
        EXPECT_FALSE(store->dragging);
        EXPECT_EQ(store->focusRect.right, c.moveX);
        // Not even the bounds that were converted before the failure are logged.
        EXPECT_TRUE(log.lines.empty());
    }
}

} // namespace
} // namespace orv
