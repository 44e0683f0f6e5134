/*
 * Reads a whole file into a string and replaces text within a string.
 */
#include "support/text_files.h"

#include <fstream>
#include <sstream>

namespace orv::test {

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // Searching on after the inserted text lets `to` contain `from`: "a" to "aa" turns "ba" into
    // "baa".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace orv::test
