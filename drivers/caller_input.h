// What the caller types, from the data bytes of the line (after the telnet layer, when there is
// one) to the keys the receive ring holds: Enter as one key whatever the client sends for it, the
// UTF-8 of a UTF-8 caller back to CP437, and the escape sequences of cursor and editing keys as
// one key each (drivers/caller_key_decoder.h).
//
// Enter is 13 for CR, CR LF and CR NUL, and for a lone LF: a client in line mode (netcat,
// plink -raw) ends its lines with one, with telnet or without (telnet clients send CR LF or CR
// NUL, so a lone LF comes only from a raw client, which DIALDEX_TELNET=auto meets with telnet on
// when it calls from another host). Such a client sends each line whole, menu keys too: a line
// of one key that came in one read with its LF is that key alone, so that the LF is not an
// Enter at the prompt the key leads to. NUL bytes are padding and are dropped here: no key is
// ever 0 or 10, so nothing above needs to pass over them.
//
// The bytes of one sequence may arrive tens of milliseconds apart on a slow line or a loaded
// network, so a lone Esc waits kCallerKeyWindowMillis for the rest before it counts as Esc. The
// clock is outside: every call says what time it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/caller_charset.h"

namespace dex {

// The lone-Esc window: an Esc (or an unfinished sequence or UTF-8 character) with no byte after
// it for this long is taken as it stands.
inline constexpr int kCallerKeyWindowMillis = 250;

class CallerInput {
 public:
  void SetCharset(CallerCharset charset) { charset_ = charset; }
  CallerCharset charset() const { return charset_; }

  // Bytes that arrived at `nowMillis`; the keys they complete are appended to `keys` (a byte
  // 1-255 other than 10, or a caller key code).
  void Receive(std::string_view bytes, int64_t nowMillis, std::vector<int>& keys);
  // Once the window of a key still arriving has passed, takes it as it stands: a lone Esc is
  // Esc, an unfinished sequence or character is dropped.
  void Expire(int64_t nowMillis, std::vector<int>& keys);
  // Milliseconds until Expire has something to do; -1 while no key is arriving.
  int64_t MillisUntilExpiry(int64_t nowMillis) const;

  // Whether a key has begun to arrive and is not complete yet (nor taken).
  bool KeyArriving() const;
  // Whether Expire may have something to do (a key or a character is not complete yet).
  bool Pending() const;
  // Takes the key that is arriving now, as output that stops at the first byte of any key
  // does: it gives no key, and the rest of its bytes are dropped as they come. Returns the
  // key's first byte (27 for an Esc or an escape sequence), 0 when no key is arriving.
  int TakeArrivingKey();

  void Reset();

 private:
  // A byte that is neither padding nor the LF of an Enter: through the charset to Take.
  void Feed(unsigned char byte, std::vector<int>& keys);
  void Take(unsigned char byte, std::vector<int>& keys);
  void DecodeKeys(bool windowOver, std::vector<int>& keys);
  void TakeAsItStands(std::vector<int>& keys);  // what Expire does once the window is over

  CallerCharset charset_ = CallerCharset::kCp437;
  bool lastWasCr_ = false;
  std::size_t lineKeys_ = 0;  // keys since the last Enter
  std::string utf8_;          // an unfinished UTF-8 character
  std::string sequence_;      // CP437 bytes of a key not yet complete
  bool skipping_ = false;     // inside a sequence too long to keep: dropping it to its end
  bool takeUtf8_ = false, takeSequence_ = false;
  int64_t lastByteAt_ = 0;
};

}  // namespace dex
