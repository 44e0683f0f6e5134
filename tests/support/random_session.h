#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv {

// An operator script of `actions` random actions over the fixture folder made
// by makeSessionFixtures(): choosing files (existing, missing, cancelled),
// plots with good and bad answers, drags inside and outside the picture,
// gate resets, series runs, saves and cancellations. The same seed gives the
// same script.
std::string randomSession(std::uint32_t seed, int actions, const std::filesystem::path& fixtures);

} // namespace orv
