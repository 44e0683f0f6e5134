#pragma once

#include "image/picture.h"

#include <string>

namespace orv {

// Writes the picture as a bitmap file: 54 header bytes (14 + a 40-byte
// information header), 32 bits a pixel as blue, green, red, 0, rows bottom-up.
// The bytes go to a temporary file beside the target, which replaces the
// target only once everything was written, so a failed save never damages an
// existing file.
// Raises "Cannot create file "PATH". REASON" or "Stream write error".
void saveBitmap(const Picture& picture, const std::string& path);

} // namespace orv
