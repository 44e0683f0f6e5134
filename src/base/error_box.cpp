/*
 * Builds an error box's text and title byte by byte, independent of the locale.
 */
#include "base/error_box.h"

namespace orv {

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    // The unsigned comparison makes bytes from 128 up, as in UTF-8 letters, count as above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::string errorBoxTitle(std::string_view programPath) {
    std::string_view name = programPath;
    if (auto slash = name.find_last_of('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // The folder is already gone, so "/a.b/Prog.bin" gives "Prog".
    if (auto dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i) {
        const char c = title[i];
        if (c >= 'A' && c <= 'Z')
            title[i] = static_cast<char>(c - 'A' + 'a');
    }
    return title;
}

} // namespace orv
