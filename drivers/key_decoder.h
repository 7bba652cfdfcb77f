// The sysop's keyboard: terminal byte sequences to the BIOS key words the door expects
// (scan code * 256 + character code). Pure: one table, no clock. The caller keeps the bytes
// that have arrived and runs a timer for a partial sequence; when it runs out (a lone Esc after a
// short pause) it decodes again with `timedOut` set. Only the sysop's terminal is decoded: the
// caller's line never goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace dex {

// How long a partial escape sequence may wait for the rest before its Esc counts as a key.
inline constexpr int kEscapeTimeoutMillis = 50;

// BIOS word of Esc as the keyboard gives it (scan 01h, character 1Bh).
inline constexpr int kBiosWordEscape = 0x011B;

struct KeyDecode {
  enum Kind {
    kKey,      // a sequence of the table: `word`, `consumed` bytes
    kPlain,    // not a sequence: the first byte is a plain character, `word` its key, consumed 1
    kDropped,  // an escape sequence we do not know: `consumed` bytes to drop, no key
    kPartial,  // the bytes may be the start of a sequence: wait for more (or the timer)
  };
  Kind kind = kPartial;
  int word = 0;
  std::size_t consumed = 0;
};

// Decodes the key at the start of `bytes` (which must not be empty). With `timedOut`, a partial
// sequence is given up: its Esc becomes a key of its own and the bytes after it are decoded
// afresh.
KeyDecode DecodeKey(std::string_view bytes, bool timedOut = false);

// Key word of one byte typed on its own: DEL (what terminals send for Backspace) is the PC's
// Backspace 8, Esc is 011Bh, anything else its character.
int PlainKeyWord(unsigned char byte);

}  // namespace dex
