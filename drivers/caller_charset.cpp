#include "drivers/caller_charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// Each byte's UTF-8 for the caller (a byte below 128 stands for itself) in four bytes, so that
// one store writes any of them; the length says how many count.
struct Glyph {
  char bytes[3];
  unsigned char length;
};
static_assert(sizeof(Glyph) == 4);

const std::array<Glyph, 256>& GlyphTable() {
  static const std::array<Glyph, 256> table = [] {
    std::array<Glyph, 256> t{};
    for (int b = 0; b < 256; ++b) {
      Glyph& g = t[static_cast<std::size_t>(b)];
      if (b < 0x80) {
        g = {{static_cast<char>(b)}, 1};
        continue;
      }
      const std::string_view utf8 = Cp437ToUtf8(static_cast<unsigned char>(b));
      std::memcpy(g.bytes, utf8.data(), utf8.size());
      g.length = static_cast<unsigned char>(utf8.size());
    }
    return t;
  }();
  return table;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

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
  const std::array<Glyph, 256>& table = GlyphTable();
  const std::size_t start = out.size();
  // Room for the widest translation (three bytes a byte), and for the last glyph's whole store.
  out.resize(start + 3 * cp437.size() + 1);
  char* to = out.data() + start;
  const char* p = cp437.data();
  const char* const end = p + cp437.size();
  while (p < end) {
    // Most of a record is ASCII: eight bytes at a time while none is high.
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & kHighBits) == 0) {
        std::memcpy(to, p, 8);
        p += 8;
        to += 8;
        continue;
      }
    }
    const Glyph& g = table[static_cast<unsigned char>(*p++)];
    std::memcpy(to, &g, sizeof g);
    to += g.length;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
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
