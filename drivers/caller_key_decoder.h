// The caller's terminal: the escape sequences of its cursor and editing keys to the caller's key
// codes (drivers/keys.h). Pure: one table, no clock, no state. The caller's input
// (drivers/caller_input.h) keeps the bytes that have arrived and runs the lone-Esc window.
//
// Apart from the sysop's keyboard decoder on purpose: the local keyboard's extended keys run the
// sysop's functions; the caller's keys have codes of their own, so no byte the caller sends can
// ever reach a sysop function.
#pragma once

#include <cstddef>
#include <string_view>

#include "drivers/keys.h"

namespace dex {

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
