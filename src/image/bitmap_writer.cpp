/*
 * Lays a picture out in memory as a complete uncompressed bitmap, then writes those bytes through
 * an AtomicFile. Header fields go to fixed offsets in a zero-filled buffer, and the pixels follow
 * directly after. The bytes are finished before the file object exists, so running out of memory
 * while encoding never involves the target path.
 */
#include "image/bitmap_writer.h"

namespace orv {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::size_t kBytesPerPixel = 4;

void put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Stores the lowest byte first whatever the host's byte order: 54 becomes 54, 0, 0, 0.
void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace

std::vector<std::uint8_t> bitmapBytes(const Picture& picture) {
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    // At 32 bits a pixel every row is already a multiple of 4 bytes long.
    const std::size_t rowSize = width * kBytesPerPixel;
    const std::size_t imageSize = rowSize * height;
    std::vector<std::uint8_t> bytes(kHeaderSize + imageSize, 0);

    std::uint8_t* h = bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(bytes.size()));
    put32(h + 10, static_cast<std::uint32_t>(kHeaderSize));
    put32(h + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
    put32(h + 18, static_cast<std::uint32_t>(width));
    // A positive height declares the rows bottom-up, so it must agree with the row order of the
    // loop below.
    put32(h + 22, static_cast<std::uint32_t>(height));
    put16(h + 26, 1);
    put16(h + 28, 32);
    put32(h + 34, static_cast<std::uint32_t>(imageSize));
    // Reserved fields, compression, resolutions and colour counts stay 0.

    std::uint8_t* out = bytes.data() + kHeaderSize;
    // The test precedes the decrement, so the unsigned counter ends at row 0 without wrapping:
    // height 3 visits rows 2, 1, 0, and height 0 visits none.
    for (std::size_t row = height; row-- > 0;) {
        for (std::size_t x = 0; x < width; ++x) {
            const Colour colour = picture.pixel(static_cast<int>(x), static_cast<int>(row));
            // Colour keeps red in its lowest byte and the file wants blue first, so kRed
            // (0x0000FF) is written as 0, 0, 255, 0.
            out[0] = static_cast<std::uint8_t>(colour >> 16);
            out[1] = static_cast<std::uint8_t>(colour >> 8);
            out[2] = static_cast<std::uint8_t>(colour);
            out[3] = 0;
            out += kBytesPerPixel;
        }
    }
    return bytes;
}

void saveBitmap(const Picture& picture, const std::string& path) { saveBitmap(picture, path, systemFileCalls()); }

void saveBitmap(const Picture& picture, const std::string& path, FileSystemCalls& calls) {
    const std::vector<std::uint8_t> bytes = bitmapBytes(picture);
    AtomicFile file(path, calls);
    file.write(bytes);
    // Comes last, once every byte is written; an exception from write skips it.
    file.commit();
}

} // namespace orv
