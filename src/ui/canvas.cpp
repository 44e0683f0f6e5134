#include "ui/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace orv {

namespace {

// A half-open span [begin, end) of pixel positions along one axis. Corner
// coordinates are arbitrary 32-bit values, so every bound is held in 64 bits
// and ranges are cut to the picture before anything loops over them.
struct Span {
    std::int64_t begin;
    std::int64_t end;

    bool empty() const { return begin >= end; }
    Span clippedTo(int size) const {
        return {std::max<std::int64_t>(begin, 0), std::min<std::int64_t>(end, size)};
    }
};

void invertIfEven(Picture& picture, std::int64_t x, std::int64_t y) {
    if (picture.contains(x, y) && ((x + y) & 1) == 0) {
        const int px = static_cast<int>(x);
        const int py = static_cast<int>(y);
        picture.setPixel(px, py, picture.pixel(px, py) ^ 0xFFFFFFu);
    }
}

void invertRow(Picture& picture, Span xs, std::int64_t y) {
    if (y < 0 || y >= picture.height()) {
        return;
    }
    xs = xs.clippedTo(picture.width());
    for (auto x = xs.begin; x < xs.end; ++x) {
        invertIfEven(picture, x, y);
    }
}

void invertColumn(Picture& picture, std::int64_t x, Span ys) {
    if (x < 0 || x >= picture.width()) {
        return;
    }
    ys = ys.clippedTo(picture.height());
    for (auto y = ys.begin; y < ys.end; ++y) {
        invertIfEven(picture, x, y);
    }
}

} // namespace

Picture& PictureArea::createPicture() {
    picture_.emplace(width_, height_);
    return *picture_;
}

void Canvas::fillClipped(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    Picture& picture = area_.picture();
    const Box box = Box::ofFill(left, top, right, bottom);
    const Span columns = Span{box.x0, box.x1}.clippedTo(picture.width());
    const Span rows = Span{box.y0, box.y1}.clippedTo(picture.height());
    if (!columns.empty() && !rows.empty()) {
        Box{columns.begin, rows.begin, columns.end, rows.end}.paint(picture, brush_);
    }
}

void Canvas::outlineAndFill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    Picture& picture = area_.picture();
    const Box box = Box::ofCorners(left, top, right, bottom);
    if (box.empty()) {
        return;
    }
    // The outline is the box's border; the brush covers what lies strictly
    // within it, which is nothing for boxes one or two pixels across.
    const Span rows = Span{box.y0, box.y1}.clippedTo(picture.height());
    const Span columns = Span{box.x0, box.x1}.clippedTo(picture.width());
    if (rows.empty() || columns.empty()) {
        return;
    }
    const Span inside = Span{box.x0 + 1, box.x1 - 1}.clippedTo(picture.width());
    for (auto y = rows.begin; y < rows.end; ++y) {
        Colour* row = picture.row(static_cast<int>(y));
        if (y == box.y0 || y == box.y1 - 1 || inside.empty()) {
            std::fill(row + columns.begin, row + columns.end, kBlack);
            continue;
        }
        if (box.x0 >= 0) {
            row[box.x0] = kBlack;
        }
        std::fill(row + inside.begin, row + inside.end, brush_);
        if (box.x1 - 1 < picture.width()) {
            row[box.x1 - 1] = kBlack;
        }
    }
}

void Canvas::moveTo(std::int32_t x, std::int32_t y) {
    area_.picture();
    penX_ = x;
    penY_ = y;
}

// Lines follow Bresenham's rule in closed form. With n steps along the major
// axis (the one with the larger distance; x when both are equal), step i for
// i = 0 .. n - 1 draws the pixel i away from the start on the major axis and
// round(i * m / n) away on the minor axis, m being the minor distance, a half
// rounded away from the start. The end point (step n) is never drawn. Because
// each pixel is a function of its step alone, the steps that fall outside the
// picture along the major axis are skipped without being walked through, and
// the drawn pixels are the same as for the whole line.
void Canvas::lineTo(std::int32_t x, std::int32_t y) {
    Picture& picture = area_.picture();
    const std::int64_t x0 = penX_;
    const std::int64_t y0 = penY_;
    penX_ = x;
    penY_ = y;

    const std::int64_t dx = std::int64_t{x} - x0;
    const std::int64_t dy = std::int64_t{y} - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major0 = xMajor ? x0 : y0;
    const std::int64_t minor0 = xMajor ? y0 : x0;
    const std::int64_t majorDelta = xMajor ? dx : dy;
    const std::int64_t minorDelta = xMajor ? dy : dx;
    const std::int64_t majorStep = majorDelta < 0 ? -1 : 1;
    const std::int64_t minorStep = minorDelta < 0 ? -1 : 1;
    const auto n = static_cast<std::uint64_t>(std::llabs(majorDelta));
    const auto m = static_cast<std::uint64_t>(std::llabs(minorDelta));
    if (n == 0) {
        return;
    }
    const std::int64_t majorSize = xMajor ? picture.width() : picture.height();
    const std::int64_t minorSize = xMajor ? picture.height() : picture.width();

    // Steps whose major coordinate lies inside the picture.
    std::int64_t first = majorStep > 0 ? -major0 : major0 - (majorSize - 1);
    std::int64_t last = majorStep > 0 ? majorSize - 1 - major0 : major0;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(n - 1));
    if (first > last) {
        return;
    }

    // i * m as quotient and remainder by n; i < 2^32 and m <= n < 2^32 keep
    // the product inside 64 unsigned bits.
    const std::uint64_t product = static_cast<std::uint64_t>(first) * m;
    std::uint64_t whole = product / n;
    std::uint64_t rest = product % n;
    for (std::int64_t i = first; i <= last; ++i) {
        const std::uint64_t offset = whole + (2 * rest >= n ? 1 : 0);
        const std::int64_t major = major0 + majorStep * i;
        const std::int64_t minor = minor0 + minorStep * static_cast<std::int64_t>(offset);
        if (minor >= 0 && minor < minorSize) {
            const auto px = static_cast<int>(xMajor ? major : minor);
            const auto py = static_cast<int>(xMajor ? minor : major);
            picture.setPixel(px, py, kBlack);
        }
        rest += m;
        if (rest >= n) {
            rest -= n;
            ++whole;
        }
    }
}

void Canvas::drawFocusRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    Picture& picture = area_.picture();
    const Box box = Box::ofCorners(left, top, right, bottom);
    const Span xs{box.x0, box.x1};
    const Span ys{box.y0, box.y1};
    if (box.empty()) {
        return;
    }
    // Inverting is its own undo only if no border pixel is touched twice, so
    // the rows take the corners and the columns only what lies between them,
    // and a box one pixel high or wide has a single row or column.
    const std::int64_t lastX = xs.end - 1;
    const std::int64_t lastY = ys.end - 1;
    invertRow(picture, xs, ys.begin);
    if (lastY != ys.begin) {
        invertRow(picture, xs, lastY);
    }
    const Span inner{ys.begin + 1, lastY};
    invertColumn(picture, xs.begin, inner);
    if (lastX != xs.begin) {
        invertColumn(picture, lastX, inner);
    }
}

void Canvas::lock() {
    area_.picture();
    ++locks_;
}

void Canvas::unlock() {
    area_.picture();
    if (locks_ > 0) {
        --locks_;
    }
}

} // namespace orv
