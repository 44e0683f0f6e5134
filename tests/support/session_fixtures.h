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
//   other/float.bin, bits.bin, count.bin, byteorder.bin, range.bin
//                              not FCS files, each refused by one layout test
//   other/notot.bin            the same without "$TOT"
//   other/eight.bin            FCS2.0, 8 parameters of 16 bits, read by the
//                              standard
//   other/float.fcs            FCS3.1, 4 float parameters, TEXT at 58
//                              (linear, log and scaled channels)
//   other/twosets.lmd          FCS2.0, 6 little-endian parameters, two data
//                              sets
//   other/many001.bin          FCS3.1, 32005 events, 2 parameters of range
//                              4096
//   other/colours.fcs          FCS3.1, 4 float parameters, two dyes spilling
//                              into each other's detectors and their
//                              "$SPILLOVER"
//   other/noisy.fcs            the same with the unstained events around 0,
//                              many of them below 0
//   mixed/m001.bin .. m005.bin a series of simple (1, 4) and standard files
//   today/d001.bin, d002.bin   FCS3.1, 6 float parameters: a clock, an event
//                              counter, forward and side scatter, a
//                              fluorescence and a width
std::filesystem::path makeSessionFixtures();

} // namespace orv
