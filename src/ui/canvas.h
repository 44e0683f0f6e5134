#pragma once

#include "image/picture.h"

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
    Picture& picture();

private:
    int width_;
    int height_;
    std::optional<Picture> picture_;
};

// Drawing on the picture of an area with the operations the plots and the
// gate use. The pen is fixed: solid, black, one pixel. Every operation
// (locking included) creates the picture if there was none, and clips to it.
class Canvas {
public:
    explicit Canvas(PictureArea& area) : area_(area) {}

    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    void setBrushColor(Colour colour);
    Colour brushColor() const { return brush_; }

    // Along each axis: first .. second - 1 when second is larger, second + 1
    // .. first when second is smaller, nothing when equal.
    void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // Corners put in order; black outline on the border from the smaller to
    // the larger coordinate - 1, inside filled with the brush.
    void rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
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
