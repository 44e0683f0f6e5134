/*
 * Decodes picture files from memory for comparison in tests. readPng runs libpng through decode,
 * which takes its input from a Source and leaves packed RGB rows, then walks the same bytes again
 * for the chunk types and copies the rows into a Picture. Errors in libpng go to keepError, which
 * stores the message and jumps back into decode. readBitmap parses its one accepted layout
 * directly, without libpng.
 */
#include "support/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace orv::test {

namespace {

struct Source {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

void readBytes(png_structp png, png_bytep data, std::size_t size) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // at never passes the size, so this subtraction cannot wrap, as a sum of at and size could.
    if (source->bytes->size() - source->at < size)
        png_error(png, "file ends early");
    std::memcpy(data, source->bytes->data() + source->at, size);
    source->at += size;
}

// libpng's error handler must not return, so the message is stored first and control then goes to
// the setjmp in decode.
[[noreturn]] void keepError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

std::uint32_t bigEndian(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint32_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

// Reads rows as RGB bytes into `rows`; all objects with destructors belong
// to the caller, so libpng's jump back skips none.
bool decode(Source& source, PngFile& file, std::vector<std::uint8_t>& rows, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepError, ignoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A libpng error in the calls below lands in this branch. png and info are not reassigned
    // between setjmp and such a jump, so both still hold their values here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readBytes);
    png_read_info(png, info);
    png_get_IHDR(png, info, &file.width, &file.height, &file.bitDepth, &file.colourType, &file.interlace, nullptr,
                 nullptr);
    // Checked before the rows are sized, which bounds them to 10000 by 10000 pixels, or 300000000
    // bytes.
    if (file.bitDepth != 8 || file.colourType != PNG_COLOR_TYPE_RGB || file.interlace != PNG_INTERLACE_NONE ||
        file.width > 10000 || file.height > 10000) {
        error = "not a plain 8-bit RGB picture";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows.resize(std::size_t{file.width} * 3 * file.height);
    for (std::uint32_t y = 0; y < file.height; ++y)
        png_read_row(png, rows.data() + std::size_t{y} * file.width * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::optional<PngFile> readPng(const std::vector<std::uint8_t>& bytes, std::string& error) {
    PngFile file;
    std::vector<std::uint8_t> rows;
    Source source{&bytes, 0};
    if (!decode(source, file, rows, error))
        return std::nullopt;
    if (source.at != bytes.size()) {
        error = "bytes after the end";
        return std::nullopt;
    }
    // Chunks follow the 8-byte signature, each with a 4-byte length, a 4-byte type, data and a
    // 4-byte checksum. The length counts the data only: IHDR with 13 moves at from 8 to 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        file.chunks.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        at += 12 + bigEndian(bytes.data() + at);
    }
    file.pixels = Picture(static_cast<int>(file.width), static_cast<int>(file.height));
    const std::uint8_t* at = rows.data();
    for (int y = 0; y < file.pixels.height(); ++y) {
        for (int x = 0; x < file.pixels.width(); ++x, at += 3)
            file.pixels.setPixel(x, y, Colour{at[0]} | (Colour{at[1]} << 8) | (Colour{at[2]} << 16));
    }
    return file;
}

std::optional<Picture> readBitmap(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || littleEndian(bytes, 10) != 54 ||
        (littleEndian(bytes, 28) & 0xFFFF) != 32)
        return std::nullopt;
    const auto width = static_cast<int>(littleEndian(bytes, 18));
    const auto height = static_cast<int>(littleEndian(bytes, 22));
    // A 2 by 3 picture must have exactly 78 bytes, 54 before the pixels and 24 for them. A
    // top-down bitmap stores a negative height and is refused here.
    if (width <= 0 || height <= 0 || bytes.size() != 54 + std::size_t{4} * static_cast<std::size_t>(width) *
                                                              static_cast<std::size_t>(height))
        return std::nullopt;
    Picture picture(width, height);
    std::size_t at = 54;
    // The first stored row is the bottom one, so y runs down while at runs forward.
    for (int y = height; y-- > 0;) {
        for (int x = 0; x < width; ++x, at += 4)
            picture.setPixel(x, y, Colour{bytes[at + 2]} | (Colour{bytes[at + 1]} << 8) | (Colour{bytes[at]} << 16));
    }
    return picture;
}

} // namespace orv::test
