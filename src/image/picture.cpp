/*
 * Sizes the raster from the clamped sides, so a negative one gives no pixels.
 */
#include "image/picture.h"

namespace orv {

Picture::Picture(int width, int height)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kWhite) {}

} // namespace orv
