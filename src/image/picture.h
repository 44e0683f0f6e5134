#pragma once

#include "base/zeroed_pages.h"

#include <cstdint>
#include <vector>

namespace orv {

// Colours are 24-bit values: red in the lowest byte, then green, then blue.
using Colour = std::uint32_t;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kBlack = 0x000000;
constexpr Colour kRed = 0x0000FF;

// The picture raster: width x height pixels, 8 bits a channel, origin at the
// top-left corner, y downward. Created all white.
class Picture {
public:
    Picture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    // Callers keep (x, y) inside the picture.
    Colour pixel(int x, int y) const { return pixels_[index(x, y)]; }
    void setPixel(int x, int y, Colour colour) { pixels_[index(x, y)] = colour & 0xFFFFFF; }

    // Row y, width() pixels from the left; callers keep y inside the picture.
    Colour* row(int y) { return pixels_.data() + index(0, y); }

    bool operator==(const Picture&) const = default;

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<Colour, PageAllocator<Colour>> pixels_;
};

} // namespace orv
