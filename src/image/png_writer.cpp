#include "image/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>

namespace orv {

namespace {

constexpr std::size_t kBytesPerPixel = 3;
// Compression: deflate's default level, and no per-row filter. A picture is
// flat areas of a few colours, which deflate finds as they are; a filter
// turns them into differences without making the file smaller, and trying
// each filter on each row would cost more time than the compression itself.
constexpr int kCompressionLevel = Z_DEFAULT_COMPRESSION;

// libpng reports its errors by a jump back to encode(); nothing it calls may
// throw through its C frames, so a failed allocation of ours becomes a jump
// as well, after the exception is done with.
void appendBytes(png_structp png, png_bytep data, std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool outOfMemory = false;
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// libpng's own handlers print to standard error; the program reports the
// failure itself.
[[noreturn]] void jumpBack(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignoreWarning(png_structp, png_const_charp) {}

// Encodes into out; false when libpng failed, which for a picture of valid
// size written to memory means the memory ran out. Every object with a
// destructor lives in the caller, so the jump back skips none.
bool encode(const Picture& picture, std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const auto width = static_cast<png_uint_32>(picture.width());
    const auto height = static_cast<png_uint_32>(picture.height());
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kCompressionLevel);
    // Room for all the compressed data at once: the pixels go out as one
    // IDAT chunk, whatever the picture's size.
    const std::size_t rawSize = (1 + kBytesPerPixel * width) * height;
    png_set_compression_buffer_size(png, compressBound(static_cast<uLong>(rawSize)));
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        const int rowIndex = static_cast<int>(y);
        std::uint8_t* at = row.data();
        for (png_uint_32 x = 0; x < width; ++x) {
            const Colour colour = picture.pixel(static_cast<int>(x), rowIndex);
            at[0] = static_cast<std::uint8_t>(colour);
            at[1] = static_cast<std::uint8_t>(colour >> 8);
            at[2] = static_cast<std::uint8_t>(colour >> 16);
            at += kBytesPerPixel;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::vector<std::uint8_t> pngBytes(const Picture& picture) {
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    std::vector<std::uint8_t> row(width * kBytesPerPixel);
    std::vector<std::uint8_t> out;
    // The signature, the header, the compressed pixels and the end: one
    // allocation for all of it.
    out.reserve(64 + compressBound(static_cast<uLong>((1 + kBytesPerPixel * width) * height)));
    if (!encode(picture, row, out))
        throw std::bad_alloc();
    return out;
}

void savePng(const Picture& picture, const std::string& path) { savePng(picture, path, systemFileCalls()); }

void savePng(const Picture& picture, const std::string& path, FileSystemCalls& calls) {
    const std::vector<std::uint8_t> bytes = pngBytes(picture);
    AtomicFile file(path, calls);
    file.write(bytes);
    file.commit();
}

} // namespace orv
