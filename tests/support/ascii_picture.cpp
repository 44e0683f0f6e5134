/*
 * Turns pictures into rows of characters and back, so that a picture can be checked against one
 * drawn as text. Both directions use the merged legend of fullLegend. The comparison is made on
 * text, not on pixels: the picture is rendered and held against the joined rows, so a colour the
 * legend lacks shows up as extra lines and counts as a difference.
 */
#include "support/ascii_picture.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace orv::test {

namespace {

// Each added entry first drops those that share its character or its colour, which keeps the
// legend one to one in both directions. Adding '#' for red removes both '#' for black and 'r' for
// red, and black then has no character.
Legend fullLegend(const Legend& extra) {
    Legend legend{{'.', kWhite}, {'#', kBlack}, {'r', kRed}};
    for (const auto& added : extra) {
        std::erase_if(legend,
                      [&](const auto& entry) { return entry.first == added.first || entry.second == added.second; });
        legend.push_back(added);
    }
    return legend;
}

// Red sits in the lowest byte, then green, then blue: 0x030201 gives "rgb(1, 2, 3)".
std::string describe(Colour colour) {
    return "rgb(" + std::to_string(colour & 0xFF) + ", " + std::to_string((colour >> 8) & 0xFF) + ", " +
           std::to_string((colour >> 16) & 0xFF) + ")";
}

std::string joinRows(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += row;
        text += '\n';
    }
    return text;
}

} // namespace

std::string renderAscii(const Picture& picture, const Legend& extra) {
    const Legend legend = fullLegend(extra);
    std::map<Colour, char> symbols;
    std::string used;
    for (const auto& [symbol, colour] : legend) {
        symbols[colour] = symbol;
        used += symbol;
    }
    std::vector<std::pair<char, Colour>> unnamed;
    char nextLetter = 'a';
    std::string text;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Colour colour = picture.pixel(x, y);
            auto found = symbols.find(colour);
            if (found == symbols.end()) {
                // Skips characters of the legend and letters already given out, so no character
                // ever stands for two colours.
                while (used.find(nextLetter) != std::string::npos) {
                    ++nextLetter;
                }
                // Past 'z' the characters are still distinct, if less pretty.
                found = symbols.emplace(colour, nextLetter).first;
                used += nextLetter;
                unnamed.emplace_back(nextLetter, colour);
            }
            text += found->second;
        }
        text += '\n';
    }
    for (const auto& [symbol, colour] : unnamed) {
        text += std::string(1, symbol) + " = " + describe(colour) + "\n";
    }
    return text;
}

Picture pictureFromAscii(const std::vector<std::string>& rows, const Legend& extra) {
    const Legend legend = fullLegend(extra);
    const int height = static_cast<int>(rows.size());
    // The first row sets the width, and no rows at all give a picture of 0 by 0.
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        const std::string& row = rows[static_cast<std::size_t>(y)];
        // Checked before the row's characters are read, so the index below stays inside the row.
        if (static_cast<int>(row.size()) != width) {
            throw std::invalid_argument("picture rows differ in length: \"" + row + "\"");
        }
        for (int x = 0; x < width; ++x) {
            const char symbol = row[static_cast<std::size_t>(x)];
            const auto entry =
                std::find_if(legend.begin(), legend.end(), [&](const auto& e) { return e.first == symbol; });
            if (entry == legend.end()) {
                throw std::invalid_argument(std::string("no colour for '") + symbol + "'");
            }
            picture.setPixel(x, y, entry->second);
        }
    }
    return picture;
}

::testing::AssertionResult pictureMatches(const Picture& picture, const std::vector<std::string>& rows,
                                          const Legend& legend) {
    const std::string expected = joinRows(rows);
    const std::string actual = renderAscii(picture, legend);
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the picture differs\nexpected:\n" << expected << "actual:\n" << actual;
}

} // namespace orv::test
