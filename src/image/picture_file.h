#pragma once

#include "base/atomic_file.h"
#include "image/picture.h"

#include <string>
#include <string_view>

namespace orv {

enum class PictureFormat { Bitmap, Png };

// The format a saved picture takes from its name: PNG for a name ending in
// ".png" (ASCII letters in any case), the bitmap for every other name, as
// pictures were always saved.
PictureFormat pictureFormatFor(std::string_view name);

// Saves the picture in the format its name asks for, whole or not at all.
// Raises "Cannot create file "PATH". REASON" or "Stream write error".
void savePicture(const Picture& picture, const std::string& path, FileSystemCalls& calls = systemFileCalls());

} // namespace orv
