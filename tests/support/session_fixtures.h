#pragma once

#include <filesystem>

namespace orv {

// A fresh folder of FCS files for the replay sessions (the caller removes it):
//   run001.bin .. run003.bin   5 parameters of 2 bytes, 1024 channels, 2000,
//                              1500 and 2500 events in two clusters
//   b8run001.bin               5 parameters of 1 byte, 256 channels
//   series/s001.bin, s002.bin (1 byte, 256 channels), s003.bin, s007.bin,
//          s012.bin, s1000.bin, s0-5.bin
//   series/t001.bin, t003.bin  ordinary; t002.bin has every parameter-1 value
//                              above 1023, so no event passes the default gate
//   runs.bin/s001.bin          a folder whose name holds ".bin"
//   series/S001.BIN            upper-case name
std::filesystem::path makeSessionFixtures();

} // namespace orv
