// Text of today's lists into the code page 437 bytes the database stores: UTF-8 converted
// character by character (a character CP437 lacks becomes its nearest ASCII form, else "?"), and
// the test that tells a UTF-8 list from a CP437 one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dex {

// Whether every byte is below 128.
bool IsAscii(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Tells, over a whole list read in pieces, whether it is UTF-8 text that holds characters above
// 127 (then it is converted), or anything else (then its bytes are CP437 as they stand). Pieces
// may split a character anywhere.
class Utf8Check {
 public:
  void Add(std::string_view bytes);
  // Whether the bytes so far are valid UTF-8 (a character cut at the end not yet counted).
  bool valid() const { return valid_; }
  bool sawNonAscii() const { return nonAscii_; }
  // After the last piece: valid UTF-8 to its end, with characters above 127.
  bool IsUtf8Text() const { return valid_ && need_ == 0 && nonAscii_; }

 private:
  bool valid_ = true;
  bool nonAscii_ = false;
  int need_ = 0;            // continuation bytes still expected
  char32_t codePoint_ = 0;  // of the character being read
  char32_t least_ = 0;      // the smallest code point its length may encode
};

// The CP437 byte of a Unicode character, or -1 when CP437 has none. Only the printable bytes
// count: 32 to 126 and 128 to 255 (the PC's glyphs for the control bytes are never produced:
// those bytes mean something else on a caller's line).
int PrintableCp437Byte(char32_t codePoint);

// UTF-8 text in CP437, appended to out: each character as its CP437 byte, else its nearest ASCII
// form (letters without their accents, typographic quotes and dashes as ASCII ones, "..." for
// the ellipsis), else "?". A combining accent joins the letter before it when CP437 has the
// pair ("e" and U+0301 is 0x82), and is dropped otherwise. A malformed byte is "?".
void AppendUtf8AsCp437(std::string_view utf8, std::string& out);
std::string Utf8ToCp437(std::string_view utf8);

// Control bytes (0 to 31 and 127) of a list's text replaced, since the door sends the stored
// bytes to callers' terminals as they stand: a tab becomes a blank, any other one "?".
void ReplaceControlBytes(std::string& text);

}  // namespace dex
