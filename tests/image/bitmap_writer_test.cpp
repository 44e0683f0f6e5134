/*
 * Checks the bytes of a saved bitmap: a 54-byte header, then four bytes per pixel with the bottom
 * row first. Small pictures are compared byte by byte, and one of the area's size by its header
 * fields and a few pixels at computed offsets.
 */
#include "image/bitmap_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Reads the highest byte first and shifts it up as lower ones follow, so DA 12 07 00 gives
// 0x0712DA = 463578. The size may be at most 4, and at() throws if a field runs past the end.
std::uint32_t readLittle(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes.at(offset + i);
    }
    return value;
}

// The size of the picture area, and so of every saved picture.
Picture areaPicture() { return Picture(361, 321); }

// ---- The bytes of the file ----------------------------------------------

TEST(BitmapBytes, HeaderOfTheAreasPicture) {
    const Bytes bytes = bitmapBytes(areaPicture());
    // 54 + 361 x 321 x 4 = 463578. Rows need no padding, since four-byte pixels already end on a
    // multiple of four.
    ASSERT_EQ(bytes.size(), 463578u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::uint32_t value;
    };
    const Field fields[] = {
        {"file size", 2, 4, 463578},  {"reserved", 6, 2, 0},           {"reserved", 8, 2, 0},
        {"pixel offset", 10, 4, 54},  {"info header size", 14, 4, 40}, {"width", 18, 4, 361},
        {"height", 22, 4, 321},       {"planes", 26, 2, 1},            {"bits per pixel", 28, 2, 32},
        {"compression", 30, 4, 0},    {"image size", 34, 4, 1444 * 321}, {"x resolution", 38, 4, 0},
        {"y resolution", 42, 4, 0},   {"colours used", 46, 4, 0},      {"important colours", 50, 4, 0},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(readLittle(bytes, field.offset, field.size), field.value) << field.name << " at " << field.offset;
    }
}

TEST(BitmapBytes, RowsBottomUpAsBlueGreenRedZero) {
    Picture picture(3, 2);
    picture.setPixel(0, 0, kRed);
    picture.setPixel(1, 0, 0x00FF00);
    picture.setPixel(2, 0, 0x123456);
    picture.setPixel(0, 1, kWhite);
    picture.setPixel(1, 1, kBlack);
    picture.setPixel(2, 1, 0xABCDEF);
    const Bytes bytes = bitmapBytes(picture);
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(readLittle(bytes, 2, 4), 78u);
    EXPECT_EQ(readLittle(bytes, 18, 4), 3u);
    EXPECT_EQ(readLittle(bytes, 22, 4), 2u);
    EXPECT_EQ(readLittle(bytes, 34, 4), 24u);
    const Bytes pixels(bytes.begin() + 54, bytes.end());
    // The low byte of a colour is red, so 0x123456 is stored as 12 34 56, blue first, and kRed as
    // 00 00 FF; a zero byte follows each pixel.
    EXPECT_THAT(pixels, ElementsAre(0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0,   // bottom row
                                    0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0)); // top row
}

TEST(BitmapBytes, CornerPixelsOfTheAreasPicture) {
    Picture picture = areaPicture();
    picture.setPixel(0, 320, 0x010203);   // bottom left: first after the header
    picture.setPixel(360, 0, 0x040506);   // top right: last in the file
    picture.setPixel(5, 300, 0x070809);
    const Bytes bytes = bitmapBytes(picture);
    auto pixelAt = [&](std::size_t offset) { return Bytes(bytes.begin() + offset, bytes.begin() + offset + 4); };
    EXPECT_THAT(pixelAt(54), ElementsAre(0x01, 0x02, 0x03, 0));
    EXPECT_THAT(pixelAt(bytes.size() - 4), ElementsAre(0x04, 0x05, 0x06, 0));
    // Row 300 is 20 rows above the bottom one, so the pixel starts at 54 + (20 x 361 + 5) x 4 =
    // 28954.
    EXPECT_THAT(pixelAt(54 + ((320 - 300) * 361 + 5) * 4), ElementsAre(0x07, 0x08, 0x09, 0));
    // The second pixel of the bottom row was never set and shows the white a new picture starts
    // with.
    EXPECT_THAT(pixelAt(58), ElementsAre(0xFF, 0xFF, 0xFF, 0));
}

// Saving, under every rule a saved picture keeps, is tested for the bitmap
// and PNG alike in picture_file_test.cpp.

} // namespace
} // namespace orv
