// Key codes as the kit sees them: a byte 1-255 is a character; an extended key of the local
// keyboard is 256 + its BIOS scan code; 0 is "no key".
#pragma once

namespace dex {

// Control characters that act as keys (from the caller or the local keyboard).
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyCtrlK = 11;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyCtrlX = 24;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyDelete = 127;

// Extended keys of the local keyboard.
inline constexpr int kKeyF1 = 315;
inline constexpr int kKeyF5 = 319;
inline constexpr int kKeyF8 = 322;
inline constexpr int kKeyF10 = 324;
inline constexpr int kKeyHome = 327;
inline constexpr int kKeyUp = 328;
inline constexpr int kKeyPgUp = 329;
inline constexpr int kKeyLeft = 331;
inline constexpr int kKeyRight = 333;
inline constexpr int kKeyEnd = 335;
inline constexpr int kKeyDown = 336;
inline constexpr int kKeyPgDn = 337;
inline constexpr int kKeyCtrlF10 = 359;

// BIOS key word (scan * 256 + char) of an extended key code (256 + scan).
inline constexpr int BiosWordOfExtended(int code) { return (code - 256) * 256; }
// BIOS key word of an ordinary character (scan code left 0, as only extended keys need one).
inline constexpr int BiosWordOfChar(unsigned char c) { return c == 0 ? 0x0300 : c; }

}  // namespace dex
