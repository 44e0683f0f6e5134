#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// The whole file as bytes; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Every occurrence of `from` replaced by `to`, left to right.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

} // namespace orv::test
