/*
 * Translates between the door's CP437 bytes and a UTF-8 caller. Output is converted byte by byte
 * without state. Input is decoded one character at a time: DecodeUtf8Char builds the code point
 * and Cp437ByteOf finds its byte by binary search in a table built on first use.
 */
#include "drivers/caller_charset.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "drivers/cp437.h"

namespace dex {

namespace {

// The bytes 128-255 ordered by their code points, for the way back.
struct Back {
  char32_t codePoint;
  unsigned char byte;
};
const std::array<Back, 128>& BackTable() {
  static const std::array<Back, 128> table = [] {
    std::array<Back, 128> t{};
    for (int i = 0; i < 128; ++i) {
      auto byte = static_cast<unsigned char>(128 + i);
      t[static_cast<std::size_t>(i)] = {Cp437CodePoint(byte), byte};
    }
    // Cp437ByteOf uses lower_bound, which needs this order.
    std::sort(t.begin(), t.end(), [](Back a, Back b) { return a.codePoint < b.codePoint; });
    return t;
  }();
  return table;
}

Utf8Decode Dropped(std::size_t count) {
  return {Utf8Decode::kDropped, 0, count};
}

}  // namespace

bool ParseCallerCharset(std::string_view value, CallerCharset* charset) {
  if (EqualsNoCaseAscii(value, "cp437")) {
    *charset = CallerCharset::kCp437;
    return true;
  }
  if (EqualsNoCaseAscii(value, "utf8") || EqualsNoCaseAscii(value, "utf-8")) {
    *charset = CallerCharset::kUtf8;
    return true;
  }
  return false;
}

void AppendCp437AsUtf8(std::string_view cp437, std::string& out) {
  for (unsigned char byte : cp437) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.append(Cp437ToUtf8(byte));
    }
  }
}

unsigned char Cp437ByteOf(char32_t codePoint) {
  const auto& table = BackTable();
  auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                             [](Back b, char32_t cp) { return b.codePoint < cp; });
  // 0 can mean "not found" because the table holds only bytes 128 to 255.
  return (it != table.end() && it->codePoint == codePoint) ? it->byte : 0;
}

Utf8Decode DecodeUtf8Char(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Decode::kChar, lead, 1};
  // The length of the sequence and the range its second byte must lie in (which rules out
  // overlong forms, surrogates and code points past U+10FFFF).
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t codePoint;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Dropped(1);  // a continuation byte on its own, or a byte UTF-8 never uses
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Bytes already received have passed their checks, so a broken sequence is dropped at once and
    // only a sound beginning waits.
    if (i >= bytes.size()) return {};
    auto c = static_cast<unsigned char>(bytes[i]);
    // Drops the i bytes before the breaking one: E0 80 loses only E0, as 80 is below A0.
    if (c < low || c > high) return Dropped(i);
    // Only the second byte has a narrowed range.
    low = 0x80;
    high = 0xBF;
    // Six bits per byte: C3 BC gives 3, then 3 * 64 + 0x3C = 0xFC.
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  unsigned char byte = Cp437ByteOf(codePoint);
  if (byte == 0) return Dropped(length);
  return {Utf8Decode::kChar, byte, length};
}

}  // namespace dex
