#pragma once

#include "base/atomic_file.h"
#include "image/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// The complete bitmap file for a picture: 54 header bytes (14 + a 40-byte
// information header), 32 bits a pixel as blue, green, red, 0, rows bottom-up.
std::vector<std::uint8_t> bitmapBytes(const Picture& picture);

// Writes the picture as a bitmap file, whole or not at all (see AtomicFile):
// neither a failed save nor a power cut damages an existing file, and a
// failed save leaves nothing behind. Raises "Cannot create file "PATH".
// REASON" or "Stream write error".
void saveBitmap(const Picture& picture, const std::string& path);
void saveBitmap(const Picture& picture, const std::string& path, FileSystemCalls& calls);

} // namespace orv
