// Key codes as the kit sees them: a byte 1-255 is a character; an extended key of the local
// keyboard is 256 + its BIOS scan code; a cursor or editing key of the caller's terminal has a
// code of its own above all of those; 0 is "no key".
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

// Keys of the caller's terminal, decoded from their escape sequences by
// drivers/caller_key_decoder.h. Apart from the local keyboard's on purpose: the sysop's
// functions answer to those, and no byte the caller sends may ever reach one.
inline constexpr int kCallerKeyFirst = 0x1001;
inline constexpr int kCallerUp = 0x1001;
inline constexpr int kCallerDown = 0x1002;
inline constexpr int kCallerRight = 0x1003;
inline constexpr int kCallerLeft = 0x1004;
inline constexpr int kCallerHome = 0x1005;
inline constexpr int kCallerEnd = 0x1006;
inline constexpr int kCallerInsert = 0x1007;
inline constexpr int kCallerDelete = 0x1008;
inline constexpr int kCallerPgUp = 0x1009;
inline constexpr int kCallerPgDn = 0x100A;
inline constexpr int kCallerF1 = 0x1011;  // F1 ... F12 are kCallerF1 + 0 ... 11
inline constexpr int kCallerKeyLast = kCallerF1 + 11;

inline constexpr bool IsCallerKey(int code) {
  return code >= kCallerKeyFirst && code <= kCallerKeyLast;
}

// BIOS key word (scan * 256 + char) of an extended key code (256 + scan).
inline constexpr int BiosWordOfExtended(int code) {
  return (code - 256) * 256;
}
// BIOS key word of an ordinary character (scan code left 0, as only extended keys need one).
inline constexpr int BiosWordOfChar(unsigned char c) {
  return c == 0 ? 0x0300 : c;
}

}  // namespace dex
