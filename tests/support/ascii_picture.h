#pragma once

#include "image/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// Characters standing for colours in pictures written as text. Every legend
// starts from '.' white, '#' black and 'r' red; a caller's entries come on
// top and may reuse those characters.
using Legend = std::vector<std::pair<char, Colour>>;

// One text row a picture row, each ending in a line break. Colours missing
// from the legend get the letters 'a', 'b', ... in order of appearance, and a
// line after the rows names each of them, e.g. "a = rgb(1, 2, 3)".
std::string renderAscii(const Picture& picture, const Legend& legend = {});

// The picture drawn by the rows (all of one length); an unknown character
// throws std::invalid_argument.
Picture pictureFromAscii(const std::vector<std::string>& rows, const Legend& legend = {});

// Succeeds when the picture is the one drawn by the rows; otherwise prints
// both pictures one above the other.
::testing::AssertionResult pictureMatches(const Picture& picture, const std::vector<std::string>& rows,
                                          const Legend& legend = {});

} // namespace orv::test
