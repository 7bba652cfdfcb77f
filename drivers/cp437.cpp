/*
 * Turns a code page 437 byte into its glyph, either as a code point straight from kCp437Glyphs or
 * as a view into a table of 256 UTF-8 strings built on first use.
 */
#include "drivers/cp437.h"

#include "base/cp437_glyphs.h"

#include <array>
#include <string>

namespace dex {

namespace {

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes reach U+FFFF and no further: U+263A becomes E2 98 BA.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

const std::array<std::string, 256>& Utf8Table() {
  // Static, so the views handed out outlive the call.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i)
      t[i] = EncodeUtf8(kCp437Glyphs[i]);
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437CodePoint(unsigned char byte) {
  return kCp437Glyphs[byte];
}

std::string_view Cp437ToUtf8(unsigned char byte) {
  return Utf8Table()[byte];
}

}  // namespace dex
