/*
 * Chooses between the PNG and bitmap writers by the last four characters of the path and hands
 * either one the same file calls.
 */
#include "image/picture_file.h"

#include "image/bitmap_writer.h"
#include "image/png_writer.h"

namespace orv {

PictureFormat pictureFormatFor(std::string_view name) {
    constexpr std::string_view kPng = ".png";
    // Keeps the subtraction below from wrapping on short names; ".png" by itself is just long
    // enough and counts as PNG.
    if (name.size() < kPng.size())
        return PictureFormat::Bitmap;
    const std::string_view end = name.substr(name.size() - kPng.size());
    for (std::size_t i = 0; i < kPng.size(); ++i) {
        // Only ASCII letters fold: the locale must not change the file's format.
        char c = end[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPng[i])
            return PictureFormat::Bitmap;
    }
    return PictureFormat::Png;
}

void savePicture(const Picture& picture, const std::string& path, FileSystemCalls& calls) {
    if (pictureFormatFor(path) == PictureFormat::Png)
        savePng(picture, path, calls);
    else
        saveBitmap(picture, path, calls);
}

} // namespace orv
