#pragma once

#include "image/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orv {

// The complete bitmap file for a picture: 54 header bytes (14 + a 40-byte
// information header), 32 bits a pixel as blue, green, red, 0, rows bottom-up.
std::vector<std::uint8_t> bitmapBytes(const Picture& picture);

// The file-system calls of a save. Each behaves like the system call it is
// named after and reports failure as -1 with errno set; saving uses the
// system's own. Tests put failing or recording ones here to stand in for
// refused access, a full disk or an I/O error, which cannot all be produced
// on demand (the suites may run as root), and to watch the order of calls.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    // Makes a new file for writing: exclusively (an entry of that name, a
    // symbolic link included, is never opened), close-on-exec, with the given
    // permissions less the process's file-creation mask. open(2).
    virtual int create(const std::string& name, mode_t mode);
    // write(2).
    virtual long write(int fd, const std::uint8_t* data, std::size_t size);
    // Whether the user may write the existing file: faccessat(2) with W_OK,
    // judged on the effective user.
    virtual int checkWritable(const std::string& name);
    // Flushes a file, or a folder's list of names, to the disk. fsync(2).
    virtual int sync(int fd);
};

// Writes the picture as a bitmap file. The bytes go to a temporary file beside
// the target, which replaces the target only once everything was written and
// flushed to the disk, so neither a failed save nor a power cut damages an
// existing file, and a failed save leaves nothing behind. A replaced file
// keeps its permissions; a target that is a symbolic link stays one, and the
// file it leads to is replaced; an existing file the user may not write is
// refused and left alone. Raises "Cannot create file "PATH". REASON" or
// "Stream write error".
void saveBitmap(const Picture& picture, const std::string& path);
void saveBitmap(const Picture& picture, const std::string& path, ByteWriter& writer);

} // namespace orv
