#pragma once

#include "image/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// A PNG file as libpng reads it back, to check the program's own writer
// against an independent reader.
struct PngFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    std::vector<std::string> chunks; // the chunk types in file order
    Picture pixels{1, 1};
};

// Nothing when libpng refuses the bytes; `error` then holds its message.
std::optional<PngFile> readPng(const std::vector<std::uint8_t>& bytes, std::string& error);

// The pixels of a 32-bit bitmap file as the program writes it (bottom-up
// rows of blue, green, red, 0); nothing for any other layout.
std::optional<Picture> readBitmap(const std::vector<std::uint8_t>& bytes);

} // namespace orv::test
