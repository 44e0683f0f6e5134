#pragma once

#include "base/atomic_file.h"
#include "image/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// The complete PNG file for a picture, written with libpng: 8 bits a channel,
// red, green, blue, no alpha, not interlaced, the pixel data in one IDAT
// chunk. Raises std::bad_alloc when memory runs out, the only way encoding a
// picture into memory can fail.
std::vector<std::uint8_t> pngBytes(const Picture& picture);

// Writes the picture as a PNG file under the same rules as the bitmap (see
// AtomicFile): whole or not at all. Raises "Cannot create file "PATH".
// REASON" or "Stream write error".
void savePng(const Picture& picture, const std::string& path);
void savePng(const Picture& picture, const std::string& path, FileSystemCalls& calls);

} // namespace orv
