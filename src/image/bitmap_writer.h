#pragma once

#include "image/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// The complete bitmap file for a picture: 54 header bytes (14 + a 40-byte
// information header), 32 bits a pixel as blue, green, red, 0, rows bottom-up.
std::vector<std::uint8_t> bitmapBytes(const Picture& picture);

// How a save makes its file and where its bytes go. create() behaves like
// mkstemp(3) on a name pattern ending in XXXXXX, write() like write(2): -1
// with errno set on failure. Saving uses the system calls; tests put failing
// ones here to stand in for refused access, a full disk or an I/O error,
// which cannot all be produced on demand (the suites may run as root).
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual int create(char* namePattern);
    virtual long write(int fd, const std::uint8_t* data, std::size_t size) = 0;
};

// Writes the picture as a bitmap file. The bytes go to a temporary file beside
// the target, which replaces the target only once everything was written, so a
// failed save never damages an existing file and leaves nothing behind.
// Raises "Cannot create file "PATH". REASON" or "Stream write error".
void saveBitmap(const Picture& picture, const std::string& path);
void saveBitmap(const Picture& picture, const std::string& path, ByteWriter& writer);

} // namespace orv
