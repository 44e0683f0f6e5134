#pragma once

#include "image/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orv {

// The picture area Image1: a fixed size and at most one picture, created all
// white at that size by the first drawing and never resized afterwards.
class PictureArea {
public:
    PictureArea(int width, int height) : width_(width), height_(height) {}

    int width() const { return width_; }
    int height() const { return height_; }

    bool hasPicture() const { return picture_.has_value(); }
    const Picture* existingPicture() const { return picture_ ? &*picture_ : nullptr; }
    // The picture, created all white at the area's size if there was none.
    // Every drawing asks for it, so each request counts as a change.
    Picture& picture() {
        ++changes_;
        return picture_ ? *picture_ : createPicture();
    }
    // Grows with every drawing: a screen compares it with the count it last
    // showed and repaints only when the picture may have changed.
    std::uint64_t changeCount() const { return changes_; }

private:
    Picture& createPicture();

    int width_;
    int height_;
    std::optional<Picture> picture_;
    std::uint64_t changes_ = 0;
};

// Drawing on the picture of an area with the operations the plots and the
// gate use. The pen is fixed: solid, black, one pixel. Every operation
// (locking included) creates the picture if there was none, and clips to it.
class Canvas {
public:
    explicit Canvas(PictureArea& area) : area_(area) {}

    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    void setBrushColor(Colour colour) {
        area_.picture();
        brush_ = colour & 0xFFFFFF;
    }
    Colour brushColor() const { return brush_; }

    // Along each axis: first .. second - 1 when second is larger, second + 1
    // .. first when second is smaller, nothing when equal.
    void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        const Box box = Box::ofFill(left, top, right, bottom);
        Picture& picture = area_.picture();
        if (box.inside(picture)) [[likely]]
            box.paint(picture, brush_);
        else
            fillClipped(left, top, right, bottom);
    }
    // Corners put in order; black outline on the border from the smaller to
    // the larger coordinate - 1, inside filled with the brush.
    void rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        const Box box = Box::ofCorners(left, top, right, bottom);
        Picture& picture = area_.picture();
        // A box at most two pixels across has no inside: it is all outline.
        if (box.inside(picture) && (box.x1 - box.x0 <= 2 || box.y1 - box.y0 <= 2)) [[likely]]
            box.paint(picture, kBlack);
        else
            outlineAndFill(left, top, right, bottom);
    }
    void moveTo(std::int32_t x, std::int32_t y);
    // Line from the current position to (x, y), the end point not drawn; the
    // end point becomes the current position.
    void lineTo(std::int32_t x, std::int32_t y);
    // Inverts the border pixels with even x + y of the ordered box; drawing the
    // same rectangle twice restores the picture.
    void drawFocusRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    void lock();
    void unlock();
    int lockCount() const { return locks_; }

private:
    // The pixels an operation covers: columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
    // Corners are arbitrary 32-bit values, so the bounds are held in 64 bits.
    struct Box {
        std::int64_t x0;
        std::int64_t y0;
        std::int64_t x1;
        std::int64_t y1;

        // Along each axis: first .. second - 1 when second is larger,
        // second + 1 .. first when it is smaller.
        static Box ofFill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
            return {fillBegin(left, right), fillBegin(top, bottom), fillEnd(left, right), fillEnd(top, bottom)};
        }
        // Corners put in order: smaller .. larger - 1.
        static Box ofCorners(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
            return {std::min<std::int64_t>(left, right), std::min<std::int64_t>(top, bottom),
                    std::max<std::int64_t>(left, right), std::max<std::int64_t>(top, bottom)};
        }
        static std::int64_t fillBegin(std::int64_t a, std::int64_t b) { return b < a ? b + 1 : a; }
        static std::int64_t fillEnd(std::int64_t a, std::int64_t b) { return b < a ? a + 1 : b; }

        bool empty() const { return x0 >= x1 || y0 >= y1; }
        // Not empty, and no pixel outside the picture.
        bool inside(const Picture& picture) const {
            return within(x0, x1, picture.width()) && within(y0, y1, picture.height());
        }
        // 0 <= begin < end <= size, in two comparisons: a negative bound
        // turns into a huge unsigned one.
        static bool within(std::int64_t begin, std::int64_t end, int size) {
            return static_cast<std::uint64_t>(begin) < static_cast<std::uint64_t>(end) &&
                   static_cast<std::uint64_t>(end) <= static_cast<std::uint64_t>(size);
        }
        // Callers keep the box inside the picture. Boxes of two by two
        // pixels, the scatter plot's marks, are by far the most common.
        void paint(Picture& picture, Colour colour) const {
            const auto width = static_cast<std::size_t>(picture.width());
            const auto columns = static_cast<std::size_t>(x1 - x0);
            Colour* pixel = picture.row(static_cast<int>(y0)) + x0;
            if (columns == 2 && y1 - y0 == 2) {
                pixel[0] = colour;
                pixel[1] = colour;
                pixel[width] = colour;
                pixel[width + 1] = colour;
                return;
            }
            // Wide boxes, such as a whole picture's background: every row
            // is a copy of the first, and copying is the faster way to write.
            std::fill_n(pixel, columns, colour);
            for (auto y = y0 + 1; y < y1; ++y)
                std::copy_n(pixel, columns, pixel + (y - y0) * width);
        }
    };

    // The operations for boxes that reach past the picture's edges or have
    // an inside.
    void fillClipped(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void outlineAndFill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    PictureArea& area_;
    Colour brush_ = kWhite;
    std::int32_t penX_ = 0;
    std::int32_t penY_ = 0;
    int locks_ = 0;
};

// Holds the canvas locked for a drawing and releases it on every path.
class CanvasLock {
public:
    explicit CanvasLock(Canvas& canvas) : canvas_(canvas) { canvas_.lock(); }
    ~CanvasLock() { canvas_.unlock(); }
    CanvasLock(const CanvasLock&) = delete;
    CanvasLock& operator=(const CanvasLock&) = delete;

private:
    Canvas& canvas_;
};

} // namespace orv
