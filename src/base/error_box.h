#pragma once

#include <string>
#include <string_view>

namespace orv {

// The error box adds a full stop unless the message is empty or already ends
// in a character whose code is at most that of ".".
std::string errorBoxText(std::string_view message);

// The box title is the program file's name: no folder, nothing from the first
// "." on, every character after the first in lower case.
std::string errorBoxTitle(std::string_view programPath);

} // namespace orv
