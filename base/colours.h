// The ANSI colour sequences the door sends (each one resets the attributes first), and how the
// ANSI colour numbers map onto the PC's.
#pragma once

#include <array>
#include <cstdint>

namespace dex {

inline constexpr const char* kWhite = "\x1b[0;37m";
inline constexpr const char* kGreen = "\x1b[0;32m";
inline constexpr const char* kBrightRed = "\x1b[0;1;31m";
inline constexpr const char* kBrightGreen = "\x1b[0;1;32m";
inline constexpr const char* kBrightYellow = "\x1b[0;1;33m";
inline constexpr const char* kBrightBlue = "\x1b[0;1;34m";
inline constexpr const char* kBrightMagenta = "\x1b[0;1;35m";
inline constexpr const char* kBrightCyan = "\x1b[0;1;36m";
inline constexpr const char* kBrightWhite = "\x1b[0;1;37m";

// ANSI colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan, white) as the PC's
// colour bits (blue 1, green 2, red 4). Red and blue trade places, so the same table also maps
// a PC colour number to its ANSI one.
inline constexpr std::array<uint8_t, 8> kPcColourOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr uint8_t AnsiColourOfPc(uint8_t pc) {
  return kPcColourOfAnsi[pc & 0x07];
}

}  // namespace dex
