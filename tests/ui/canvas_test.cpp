/*
 * Drives a Canvas over a PictureArea and compares the resulting pixels with pictures written as
 * text rows, where a dot is white and a hash is black. Tables of named cases feed one test body
 * per drawing operation: the body builds a small area, draws through the canvas, then reads the
 * picture back from the area. The tables mix ordinary, reversed, empty and clipped shapes with
 * coordinates at the ends of the 32-bit range. Separate tests cover lazy creation of the picture,
 * random clipped lines, colour inversion and the nested lock count.
 */
#include "ui/canvas.h"

#include "support/ascii_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::Legend;
using test::pictureFromAscii;
using test::pictureMatches;
using Rows = std::vector<std::string>;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// The low byte of a Colour is red and the third byte is blue, which is why cyan is 0xFFFF00 here
// and not 0x00FFFF.
constexpr Colour kGreen = 0x00FF00;
constexpr Colour kCyan = 0xFFFF00;
constexpr Colour kMagenta = 0xFF00FF;
// Adds letters to the characters that the picture helpers know without a legend, which include the
// dot, the hash and 'r'. Cyan and magenta are here because they are the inverses of red and green.
const Legend kLegend{{'g', kGreen}, {'c', kCyan}, {'m', kMagenta}};

// Names each instance of a table after its case.
struct CaseName {
    // GoogleTest requires these names to be unique within an instantiation and made of letters,
    // digits or underscores, so a new case needs a name that fits both rules.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& paramInfo) const {
        return paramInfo.param.name;
    }
};

// Failure reports show a case by its name rather than its bytes.
template <class Case>
    requires requires(const Case& c) { c.name; }
// The constraint limits this to types with a name member and also makes it win over GoogleTest's
// own generic PrintTo, with which an unconstrained template would be ambiguous.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Two opposite corners in the order they are passed to the canvas. They need not be sorted: left
// may exceed right and top may exceed bottom.
struct Box {
    std::int32_t left, top, right, bottom;
};

// ---- The picture comes into being with the first operation ----------------

struct FirstOperation {
    const char* name;
    std::function<void(Canvas&)> run;
};

class PictureCreation : public ::testing::TestWithParam<FirstOperation> {};

// The operations in the table leave no visible mark, so a blank 5 x 3 picture shows both that it
// was created and that it started white.
TEST_P(PictureCreation, CreatesAWhitePictureOfTheAreasSize) {
    PictureArea area(5, 3);
    Canvas canvas(area);
    // Checked after the canvas is built, because constructing a Canvas must not create the picture
    // by itself.
    ASSERT_FALSE(area.hasPicture());
    GetParam().run(canvas);
    ASSERT_TRUE(area.hasPicture());
    // Reads through existingPicture(), since picture() would create a missing picture and so hide
    // a failure.
    EXPECT_TRUE(pictureMatches(*area.existingPicture(), {".....", ".....", "....."}));
}

// The empty shapes matter because an early return for nothing to draw must still come after the
// picture is created. lineTo(0, 0) has no length because the pen starts at the origin.
INSTANTIATE_TEST_SUITE_P(
    Canvas, PictureCreation,
    ::testing::Values(FirstOperation{"setBrushColor", [](Canvas& c) { c.setBrushColor(kGreen); }},
                      FirstOperation{"moveTo", [](Canvas& c) { c.moveTo(2, 2); }},
                      FirstOperation{"lock", [](Canvas& c) { c.lock(); }},
                      FirstOperation{"unlock", [](Canvas& c) { c.unlock(); }},
                      FirstOperation{"emptyFill", [](Canvas& c) { c.fillRect(1, 1, 1, 3); }},
                      FirstOperation{"emptyRectangle", [](Canvas& c) { c.rectangle(1, 1, 4, 1); }},
                      FirstOperation{"lineOfNoLength", [](Canvas& c) { c.lineTo(0, 0); }},
                      FirstOperation{"emptyFocusRect", [](Canvas& c) { c.drawFocusRect(1, 1, 1, 3); }},
                      FirstOperation{"focusRectFarOut", [](Canvas& c) { c.drawFocusRect(kMin, kMin, kMax, kMax); }}),
    CaseName());

TEST(PictureArea, KeepsItsPictureOnceCreated) {
    PictureArea area(4, 2);
    EXPECT_EQ(area.existingPicture(), nullptr);
    // picture() creates the picture on this first call. The red pixel then serves as a marker that
    // would vanish if the canvas later replaced the picture with a fresh one.
    area.picture().setPixel(1, 1, kRed);
    Canvas canvas(area);
    // No brush colour has been set, and the brush starts white, so this fill leaves the top left
    // pixel looking as before.
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_TRUE(pictureMatches(area.picture(), {"....", ".r.."}));
    EXPECT_EQ(area.existingPicture(), &area.picture());
}

// ---- Fill rectangle ------------------------------------------------------

struct FillCase {
    const char* name;
    Box box;
    Rows expected;
};

class FillRect : public ::testing::TestWithParam<FillCase> {};

// The first corner is included and the second is not, whichever way the box runs. From (4, 3) to
// (1, 1) the fill covers columns 4 down to 2 and rows 3 down to 2, so swapping the corners moves
// the result by one pixel.
TEST_P(FillRect, CoversFromTheFirstCornerTowardTheSecond) {
    PictureArea area(6, 4);
    Canvas canvas(area);
    canvas.setBrushColor(kGreen);
    const Box b = GetParam().box;
    canvas.fillRect(b.left, b.top, b.right, b.bottom);
    EXPECT_TRUE(pictureMatches(area.picture(), GetParam().expected, kLegend));
}

// AllOfInt32 spans 2^32 - 1 columns, more than a signed 32-bit width can hold, so extents must not
// be computed in that type. FromFarRight runs from the largest column down to 4, which leaves
// columns 4 and 5 inside the picture.
INSTANTIATE_TEST_SUITE_P(
    Canvas, FillRect,
    ::testing::Values(
        FillCase{"SecondLarger", {1, 1, 4, 3}, {"......", ".ggg..", ".ggg..", "......"}},
        FillCase{"SecondSmaller", {4, 3, 1, 1}, {"......", "......", "..ggg.", "..ggg."}},
        FillCase{"Mixed", {1, 3, 4, 1}, {"......", "......", ".ggg..", ".ggg.."}},
        FillCase{"TwoByTwoReversed", {3, 3, 1, 1}, {"......", "......", "..gg..", "..gg.."}},
        FillCase{"TwoWideThreeHigh", {1, 0, 3, 3}, {".gg...", ".gg...", ".gg...", "......"}},
        FillCase{"WholePicture", {0, 0, 6, 4}, {"gggggg", "gggggg", "gggggg", "gggggg"}},
        FillCase{"EqualX", {2, 1, 2, 3}, {"......", "......", "......", "......"}},
        FillCase{"EqualY", {1, 2, 4, 2}, {"......", "......", "......", "......"}},
        FillCase{"PartlyOutside", {-2, -5, 2, 2}, {"gg....", "gg....", "......", "......"}},
        FillCase{"AllOfInt32", {kMin, kMax, kMax, kMin}, {"gggggg", "gggggg", "gggggg", "gggggg"}},
        FillCase{"FromFarRight", {kMax, 0, 3, 2}, {"....gg", "....gg", "......", "......"}},
        FillCase{"EndsAtTheEdge", {-10, -10, 0, 0}, {"......", "......", "......", "......"}},
        FillCase{"Beyond", {6, 0, 20, 4}, {"......", "......", "......", "......"}}),
    CaseName());

// ---- Rectangle -----------------------------------------------------------

struct RectangleCase {
    const char* name;
    Box box;
    Rows expected;
};

class RectangleDrawing : public ::testing::TestWithParam<RectangleCase> {};

// Unlike fillRect, rectangle sorts its corners first and then leaves out the larger x and y, so
// all orders of the same corners give the same pixels. The outline is black without a pen being
// set, and the brush colours the inside.
TEST_P(RectangleDrawing, DrawsOutlineAndFillsInside) {
    PictureArea area(6, 5);
    Canvas canvas(area);
    canvas.setBrushColor(kGreen);
    const Box b = GetParam().box;
    canvas.rectangle(b.left, b.top, b.right, b.bottom);
    EXPECT_TRUE(pictureMatches(area.picture(), GetParam().expected, kLegend));
}

// Expected for corners (0, 0) and (5, 4): columns 0 to 4 and rows 0 to 3, with a one pixel outline
// around a 3 x 2 inside.
const Rows kOutlinedBox{"#####.", "#ggg#.", "#ggg#.", "#####.", "......"};
// Shared by the rectangle and focus rectangle tables, so both tests must keep their areas at 6 x
// 5.
const Rows kBlank{"......", "......", "......", "......", "......"};

// Clipping must not move the outline to the picture's edge. CutAtTopLeft covers -1 to 2 both ways,
// so its left and top sides fall outside and green reaches the edge, while column 2 and row 2 show
// the outline.
INSTANTIATE_TEST_SUITE_P(
    Canvas, RectangleDrawing,
    ::testing::Values(RectangleCase{"InOrder", {0, 0, 5, 4}, kOutlinedBox},
                      RectangleCase{"Reversed", {5, 4, 0, 0}, kOutlinedBox},
                      RectangleCase{"ReversedX", {5, 0, 0, 4}, kOutlinedBox},
                      RectangleCase{"ReversedY", {0, 4, 5, 0}, kOutlinedBox},
                      RectangleCase{"OneHigh", {1, 1, 4, 2}, {"......", ".###..", "......", "......", "......"}},
                      RectangleCase{"TwoByTwo", {1, 1, 3, 3}, {"......", ".##...", ".##...", "......", "......"}},
                      RectangleCase{"TwoWideAllOutline", {3, 5, 1, 0}, {".##...", ".##...", ".##...", ".##...", ".##..."}},
                      RectangleCase{"NoWidth", {1, 1, 1, 3}, kBlank},
                      RectangleCase{"NoHeight", {1, 3, 4, 3}, kBlank},
                      RectangleCase{"CutAtTopLeft", {-1, -1, 3, 3}, {"gg#...", "gg#...", "###...", "......", "......"}},
                      RectangleCase{"OutlineAllOutside", {kMin, kMin, kMax, kMax},
                                    {"gggggg", "gggggg", "gggggg", "gggggg", "gggggg"}},
                      RectangleCase{"FarLeftAndDown", {kMin, 1, 3, kMax},
                                    {"......", "###...", "gg#...", "gg#...", "gg#..."}}),
    CaseName());

// The scatter plot marks a cell with a 2 x 2 rectangle whose corners run
// upward, then fills the same corners: the fill lands one row lower, so the
// top row keeps the outline.
TEST(CanvasRectangle, ScatterCellOutlineThenFill) {
    PictureArea area(6, 5);
    Canvas canvas(area);
    canvas.setBrushColor(kGreen);
    const std::int32_t left = 2;
    const std::int32_t top = 3;
    // With corners (2, 3) and (4, 1) the outline takes rows 1 and 2, while the fill below takes
    // rows 3 and 2. Row 2 is drawn by both, so the fill has to come second for it to end up green.
    canvas.rectangle(left, top, left + 2, top - 2);
    canvas.fillRect(left, top, left + 2, top - 2);
    EXPECT_TRUE(pictureMatches(area.picture(), {"......", "..##..", "..gg..", "..gg..", "......"}, kLegend));
}

// ---- Lines ---------------------------------------------------------------

struct Point {
    std::int32_t x, y;
};

struct LineCase {
    const char* name;
    std::vector<Point> path; // moveTo the first point, lineTo each further one
    Rows expected;
};

// The path must hold at least one point, because front() on an empty vector is undefined. A single
// point moves the pen and draws nothing.
void drawPath(Canvas& canvas, const std::vector<Point>& path) {
    canvas.moveTo(path.front().x, path.front().y);
    for (std::size_t i = 1; i < path.size(); ++i) {
        canvas.lineTo(path[i].x, path[i].y);
    }
}

class LineDrawing : public ::testing::TestWithParam<LineCase> {};

// Since lineTo omits its end point but moves the pen there, the next segment of a polyline draws
// that pixel as its own start, and joints are painted once.
TEST_P(LineDrawing, LeavesOutTheEndPoint) {
    PictureArea area(7, 5);
    Canvas canvas(area);
    drawPath(canvas, GetParam().path);
    EXPECT_TRUE(pictureMatches(area.picture(), GetParam().expected));
}

// In ShallowHalfway, (0, 0) to (4, 2), the exact rows for x = 0 to 3 are 0, 0.5, 1 and 1.5, drawn
// as 0, 1, 1 and 2. Going back from (4, 2), x = 3 has 1.5 and x = 1 has 0.5, which now become 1
// and 0.
INSTANTIATE_TEST_SUITE_P(
    Canvas, LineDrawing,
    ::testing::Values(
        LineCase{"Right", {{1, 1}, {5, 1}}, {".......", ".####..", ".......", ".......", "......."}},
        LineCase{"Left", {{5, 3}, {1, 3}}, {".......", ".......", ".......", "..####.", "......."}},
        LineCase{"Down", {{0, 0}, {0, 4}}, {"#......", "#......", "#......", "#......", "......."}},
        LineCase{"Up", {{6, 4}, {6, 0}}, {".......", "......#", "......#", "......#", "......#"}},
        LineCase{"Diagonal", {{0, 0}, {4, 4}}, {"#......", ".#.....", "..#....", "...#...", "......."}},
        LineCase{"AntiDiagonal", {{4, 0}, {0, 4}}, {"....#..", "...#...", "..#....", ".#.....", "......."}},
        // Halfway between two rows the step is taken away from the start, so
        // the same segment drawn the other way round covers other pixels.
        LineCase{"ShallowHalfway", {{0, 0}, {4, 2}}, {"#......", ".##....", "...#...", ".......", "......."}},
        LineCase{"ShallowHalfwayBack", {{4, 2}, {0, 0}}, {".#.....", "..##...", "....#..", ".......", "......."}},
        LineCase{"ShallowUp", {{0, 4}, {6, 1}}, {".......", ".....#.", "...##..", ".##....", "#......"}},
        LineCase{"Steep", {{1, 0}, {3, 5}}, {".#.....", ".#.....", "..#....", "..#....", "...#..."}},
        LineCase{"Polyline", {{1, 1}, {4, 1}, {4, 4}, {1, 1}},
                 {".......", ".####..", "..#.#..", "...##..", "....#.."}},
        LineCase{"NoLength", {{2, 2}, {2, 2}}, {".......", ".......", ".......", ".......", "......."}},
        LineCase{"MoveOnly", {{2, 2}}, {".......", ".......", ".......", ".......", "......."}}),
    CaseName());

// Lines reaching to the ends of the 32-bit range are drawn at once, and what
// falls inside the picture is what the same slope gives near the picture.
INSTANTIATE_TEST_SUITE_P(
    FarOut, LineDrawing,
    ::testing::Values(
        LineCase{"AcrossRight", {{kMin, 2}, {kMax, 2}}, {".......", ".......", "#######", ".......", "......."}},
        LineCase{"AcrossLeft", {{kMax, 2}, {kMin, 2}}, {".......", ".......", "#######", ".......", "......."}},
        LineCase{"AcrossUp", {{3, kMax}, {3, kMin}}, {"...#...", "...#...", "...#...", "...#...", "...#..."}},
        LineCase{"FullDiagonal", {{kMin, kMin}, {kMax, kMax}}, {"#......", ".#.....", "..#....", "...#...", "....#.."}},
        // Slope 1/2 through the origin, the same pixels as (0, 0) to (8, 4).
        LineCase{"HalfSlope", {{kMin, -(1 << 30)}, {kMax - 1, (1 << 30) - 1}},
                 {"#......", ".##....", "...##..", ".....##", "......."}},
        LineCase{"HalfSlopeNear", {{0, 0}, {8, 4}}, {"#......", ".##....", "...##..", ".....##", "......."}},
        LineCase{"SteepHalfSlope", {{-(1 << 30), kMin}, {(1 << 30) - 1, kMax - 1}},
                 {"#......", ".#.....", ".#.....", "..#....", "..#...."}},
        LineCase{"Above", {{kMin, -1}, {kMax, -1}}, {".......", ".......", ".......", ".......", "......."}},
        LineCase{"InsideToFar", {{2, 2}, {kMax, 2}, {kMax, kMin}, {2, kMin}, {2, 2}},
                 {"..#....", "..#....", "..#####", ".......", "......."}}),
    CaseName());

// Copies a width by height block whose top left corner is at (left, top) in the source. The
// callers must keep the block within the source, as nothing is clipped here.
Picture crop(const Picture& source, int left, int top, int width, int height) {
    Picture part(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            part.setPixel(x, y, source.pixel(left + x, top + y));
        }
    }
    return part;
}

// A line depends only on its start and its offsets, so the same line drawn
// shifted on a picture large enough to hold all of it shows what the clipped
// drawing must contain.
TEST(CanvasLine, ClippedLinesMatchTheWholeLine) {
    // The small picture corresponds to the block starting at (kShift, kShift) in the whole one.
    constexpr int kWidth = 11;
    constexpr int kHeight = 7;
    constexpr int kShift = 40;
    // The fixed seed repeats the same lines from run to run with a given standard library, so a
    // reported failure can be reproduced.
    std::mt19937 random(20240611);
    // Coordinates run from -40 to 50, well past the 11 x 7 picture on all sides, so lines may
    // cross it, end inside it or miss it.
    std::uniform_int_distribution<int> coordinate(-kShift, kShift + 10);
    for (int round = 0; round < 2000; ++round) {
        const Point from{coordinate(random), coordinate(random)};
        const Point to{coordinate(random), coordinate(random)};

        PictureArea small(kWidth, kHeight);
        Canvas smallCanvas(small);
        smallCanvas.moveTo(from.x, from.y);
        smallCanvas.lineTo(to.x, to.y);

        // After the shift, coordinates lie between 0 and 90, so a side of 92 holds the complete
        // line and this drawing needs no clipping.
        PictureArea whole(2 * kShift + 12, 2 * kShift + 12);
        Canvas wholeCanvas(whole);
        wholeCanvas.moveTo(from.x + kShift, from.y + kShift);
        wholeCanvas.lineTo(to.x + kShift, to.y + kShift);

        ASSERT_EQ(small.picture(), crop(whole.picture(), kShift, kShift, kWidth, kHeight))
            << "line (" << from.x << ", " << from.y << ") to (" << to.x << ", " << to.y << ")\n"
            << test::renderAscii(small.picture());
    }
}

// ---- Focus rectangle -----------------------------------------------------

struct FocusCase {
    const char* name;
    Box box;
    Rows expected;
};

class FocusRect : public ::testing::TestWithParam<FocusCase> {};

// A pixel is inverted when it is on the border and x + y is even, counted from the picture's
// origin and not from the box. OneHigh starts at (0, 1) and so marks columns 1, 3 and 5. Repeating
// the call inverts the same pixels back to white.
TEST_P(FocusRect, InvertsEvenBorderPixelsOnceAndUndoesItself) {
    PictureArea area(6, 5);
    Canvas canvas(area);
    const Box b = GetParam().box;
    canvas.drawFocusRect(b.left, b.top, b.right, b.bottom);
    EXPECT_TRUE(pictureMatches(area.picture(), GetParam().expected));
    canvas.drawFocusRect(b.left, b.top, b.right, b.bottom);
    EXPECT_TRUE(pictureMatches(area.picture(), kBlank));
}

// Corners are sorted as for rectangle, giving columns 0 to 4 and rows 0 to 3. Row 1 stays blank
// because its border pixels, (0, 1) and (4, 1), have odd sums.
const Rows kDottedBox{"#.#.#.", "......", "#...#.", ".#.#..", "......"};

// In OneWide, OneHigh and OnePixel opposite sides of the border coincide. Drawing each side
// separately would invert those pixels twice and leave them white.
INSTANTIATE_TEST_SUITE_P(
    Canvas, FocusRect,
    ::testing::Values(FocusCase{"InOrder", {0, 0, 5, 4}, kDottedBox},
                      FocusCase{"Reversed", {5, 4, 0, 0}, kDottedBox},
                      FocusCase{"ReversedX", {5, 0, 0, 4}, kDottedBox},
                      FocusCase{"ReversedY", {0, 4, 5, 0}, kDottedBox},
                      FocusCase{"OneWide", {2, 0, 3, 5}, {"..#...", "......", "..#...", "......", "..#..."}},
                      FocusCase{"OneHigh", {0, 1, 6, 2}, {"......", ".#.#.#", "......", "......", "......"}},
                      FocusCase{"OnePixel", {2, 2, 3, 3}, {"......", "......", "..#...", "......", "......"}},
                      FocusCase{"TwoByTwo", {1, 1, 3, 3}, {"......", ".#....", "..#...", "......", "......"}},
                      FocusCase{"NoWidth", {1, 1, 1, 4}, kBlank},
                      FocusCase{"NoHeight", {1, 3, 5, 3}, kBlank},
                      FocusCase{"CutAtTopLeft", {-3, -3, 3, 3}, {"..#...", "......", "#.#...", "......", "......"}},
                      FocusCase{"BorderAllOutside", {kMin, kMin, kMax, kMax}, kBlank},
                      FocusCase{"RowsAcrossInt32", {kMax, 1, -5, 3}, {"......", ".#.#.#", "#.#.#.", "......", "......"}}),
    CaseName());

TEST(CanvasFocusRect, FlipsAllColourBits) {
    PictureArea area(3, 3);
    // The centre is red and has an even sum, yet it must survive because it is not on the border.
    // The even border pixels are the four corners, so red becomes cyan, green becomes magenta and
    // white becomes black.
    area.picture() = pictureFromAscii({"r#g", ".rg", "g#."}, kLegend);
    Canvas canvas(area);
    canvas.drawFocusRect(0, 0, 3, 3);
    EXPECT_TRUE(pictureMatches(area.picture(), {"c#m", ".rg", "m##"}, kLegend));
    // Passing the corners in reverse must undo the first call, which works because both orders
    // select the same pixels.
    canvas.drawFocusRect(3, 3, 0, 0);
    EXPECT_TRUE(pictureMatches(area.picture(), {"r#g", ".rg", "g#."}, kLegend));
}

// ---- Locking -------------------------------------------------------------

TEST(CanvasLock, CountsNestedLocksAndNeverGoesBelowZero) {
    PictureArea area(2, 2);
    Canvas canvas(area);
    // The unmatched unlock comes first so that the later count of 2 also proves it left no debt: a
    // counter that had dropped to -1 would reach just 1 after two locks.
    canvas.unlock();
    EXPECT_EQ(canvas.lockCount(), 0);
    canvas.lock();
    canvas.lock();
    EXPECT_EQ(canvas.lockCount(), 2);
    canvas.unlock();
    canvas.unlock();
    canvas.unlock();
    EXPECT_EQ(canvas.lockCount(), 0);
}

TEST(CanvasLock, ReleasesWhenTheDrawingThrows) {
    PictureArea area(2, 2);
    Canvas canvas(area);
    try {
        // Takes the lock for this scope. Its destructor runs while the exception unwinds the
        // stack, before the handler is entered, so the count is back to zero after the try block.
        CanvasLock lock(canvas);
        EXPECT_EQ(canvas.lockCount(), 1);
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(canvas.lockCount(), 0);
}

} // namespace
} // namespace orv
