/*
 * Checks the glyph table twice: chosen bytes against literal UTF-8, then bytes 1 to 255 for
 * distinct, printable code points in well-formed UTF-8.
 */
#include "drivers/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace dex {
namespace {

TEST(Cp437, GlyphsTheDoorDraws) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {196, "\u2500"},  // single rule
      {205, "\u2550"},  // double rule
      {24, "\u2191"},   // status legend arrows
      {25, "\u2193"},
      {251, "\u221A"},
      {0, " "},
      {'A', "A"},
      {127, "\u2302"},
      {1, "\u263A"},
      {176, "\u2591"},
      {219, "\u2588"},
      {128, "\u00C7"},
      {255, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << "byte " << int(c.byte);
  }
}

TEST(Cp437, EveryByteHasItsOwnValidGlyph) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a blank, the same glyph as byte 32, and would spoil the
  // count of 255.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp437CodePoint(static_cast<unsigned char>(b));
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F) << b;
    seen.insert(cp);
    // Well-formed UTF-8 of the expected length.
    auto s = Cp437ToUtf8(static_cast<unsigned char>(b));
    // For example, byte 128 is U+00C7 and takes 2 bytes, while byte 196 is U+2500 and takes 3.
    std::size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    ASSERT_EQ(s.size(), want) << b;
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i] & 0xC0, 0x80) << b;
  }
  EXPECT_EQ(seen.size(), 255u);  // no two bytes share a glyph
  for (int b = 32; b < 127; ++b) EXPECT_EQ(Cp437CodePoint(static_cast<unsigned char>(b)), char32_t(b));
}

}  // namespace
}  // namespace dex
