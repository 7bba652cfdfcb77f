// The caller's character set. The door, its database and the local screen speak code page 437;
// a caller whose terminal speaks UTF-8 gets every byte from 128 to 255 as the UTF-8 of the
// glyph the PC shows for it (the table of drivers/cp437.h) and types UTF-8 that becomes the
// CP437 byte again. Bytes below 128 are the same in both, so controls and escape sequences keep
// acting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dex {

enum class CallerCharset { kCp437, kUtf8 };

// DIALDEX_CHARSET: "cp437" or "utf8" ("utf-8" too), in any case. False for anything else.
bool ParseCallerCharset(std::string_view value, CallerCharset* charset);

// CP437 text as UTF-8 (bytes below 128 unchanged); appended to `out`.
void AppendCp437AsUtf8(std::string_view cp437, std::string& out);

// The CP437 byte (128-255) whose glyph is this code point; 0 when CP437 has none above 127.
unsigned char Cp437ByteOf(char32_t codePoint);

struct Utf8Decode {
  enum Kind {
    kChar,     // one character CP437 has: `byte` (an ASCII byte stands for itself)
    kDropped,  // a character CP437 lacks, or a malformed sequence: `consumed` bytes go
    kPartial,  // the start of a character: wait for the rest
  };
  Kind kind = kPartial;
  unsigned char byte = 0;
  std::size_t consumed = 0;
};

// Decodes the character at the start of `bytes` (not empty). A malformed sequence is dropped up
// to the byte that breaks it, which is then decoded afresh (C3 then "?" gives "?"); overlong
// forms, surrogates and code points past U+10FFFF are malformed.
Utf8Decode DecodeUtf8Char(std::string_view bytes);

}  // namespace dex
