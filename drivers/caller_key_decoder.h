// The caller's terminal: the escape sequences of its cursor and editing keys to key codes of
// their own. Pure: one table, no clock, no state. The caller's input (drivers/caller_input.h)
// keeps the bytes that have arrived and runs the lone-Esc window.
//
// Apart from the sysop's keyboard decoder on purpose: the local keyboard's extended keys are
// 256 + scan code and run the sysop's functions; the caller's keys are codes above all of those,
// so no byte the caller sends can ever reach a sysop function.
#pragma once

#include <cstddef>
#include <string_view>

namespace dex {

// Caller key codes. Everything the door compares against stays below kCallerKeyFirst.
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

struct CallerKeyDecode {
  enum Kind {
    kKey,      // a sequence of the table: `key`, `consumed` bytes
    kPlain,    // the first byte on its own (Esc, a letter, DEL 127 ...): `key` = the byte
    kDropped,  // a sequence we do not know, or one broken off: `consumed` bytes go, no key
    kPartial,  // the bytes may be the start of a sequence: wait for more, or for the window
  };
  Kind kind = kPartial;
  int key = 0;
  std::size_t consumed = 0;
};

// Decodes the key at the start of `bytes` (not empty). `windowOver`: no byte has followed
// within the lone-Esc window, so a lone Esc is Esc and an unfinished sequence is dropped.
CallerKeyDecode DecodeCallerKey(std::string_view bytes, bool windowOver = false);

}  // namespace dex
