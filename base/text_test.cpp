#include "base/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace dex {
namespace {

TEST(Trim, BlanksOnlyAndTheKitsFinalNul) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // tabs are not blanks
  EXPECT_EQ(TrimRight("  a  "), "  a");
  struct Case {
    std::string in, out;
  };
  // The lengths are given because a string built from a bare literal would end at its first NUL.
  const Case cases[] = {
      {"abc  ", "abc"},
      {std::string("abc\0", 4), "abc"},
      {std::string("ab \0", 4), "ab"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {std::string("ab\0\0", 4), std::string("ab\0", 3)},  // one NUL only
      {"   ", ""},
      {"", ""},
      {" lead", " lead"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimField(c.in), c.out);
}

// Each trim takes its own set from its own sides; a CR, a NUL or a blank inside stays.
TEST(Trim, EachSetFromItsSides) {
  struct Case {
    std::string in, left, both, leftWithTabs, bothWithTabs;
  };
  const Case cases[] = {
      {"  a b  ", "a b  ", "a b", "a b  ", "a b"},
      {" \t 12\t ", "\t 12\t ", "\t 12\t", "12\t ", "12"},
      {"\tWWIV\t", "\tWWIV\t", "\tWWIV\t", "WWIV\t", "WWIV"},
      {std::string(" \r5\0 ", 5), std::string("\r5\0 ", 4), std::string("\r5\0", 3),
       std::string("\r5\0 ", 4), std::string("\r5\0", 3)},
      {" \t \t", "\t \t", "\t \t", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(Trim(c.in), c.both);
    EXPECT_EQ(TrimLeftBlanksAndTabs(c.in), c.leftWithTabs);
    EXPECT_EQ(TrimBlanksAndTabs(c.in), c.bothWithTabs);
  }
}

TEST(UpperAscii, FoldsAsciiLettersOnly) {
  EXPECT_EQ(UpperAscii(std::string_view("a-z caf\xC3\xA9 {`}")), "A-Z CAF\xC3\xA9 {`}");
  EXPECT_EQ(UpperAscii('q'), 'Q');
  // Where char is signed this byte is negative, so the table lookup has to go through unsigned
  // char.
  EXPECT_EQ(UpperAscii('\xE1'), '\xE1');
  EXPECT_EQ(UpperAscii(int{'a'}), 'A');
  EXPECT_EQ(UpperAscii(256 + 'a'), 256 + 'a');  // an extended key stays
  EXPECT_TRUE(EqualsNoCaseAscii("Node_Use.3", "NODE_USE.3"));
  EXPECT_FALSE(EqualsNoCaseAscii("NODE_USE.3", "NODE_USE.30"));
  // These two differ by 0x20, just as an ASCII letter pair does, yet must not match.
  EXPECT_FALSE(EqualsNoCaseAscii("\xE1", "\xC1"));
}

// Every byte value at every place of an eight-byte word, and a tail shorter than a word, as
// the table folds them.
TEST(UpperAscii, EightAtATimeFoldsAsTheTableDoes) {
  std::string in;
  for (int round = 0; round < 8; ++round) {
    // As 7 is odd, each round holds all 256 values once; adding the round number moves each value
    // to another place in the word, so eight rounds cover all eight places.
    for (int c = 0; c < 256; ++c)
      in.push_back(static_cast<char>((c * 7 + round) % 256));
  }
  in += "tail-z{";  // 2055 bytes: not a whole number of words
  std::string out(in.size(), '?');
  UpperAsciiInto(in.data(), in.size(), out.data());
  EXPECT_EQ(out, UpperAscii(std::string_view(in)));
  UpperAsciiInto(in.data(), in.size(), in.data());  // in place
  EXPECT_EQ(in, out);
}

// Each byte at each place of texts one to twenty bytes long (eight bytes at a time, then one):
// the same without case only for the two cases of a letter.
TEST(EqualsNoCaseAscii, EightAtATimeMatchesByteByByte) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string a(length, 'q'), b(length, 'Q');
        a[at] = static_cast<char>(byte);
        b[at] = static_cast<char>(byte ^ 0x20);
        const bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
        EXPECT_EQ(EqualsNoCaseAscii(a, b), letter) << length << " " << at << " " << byte;
        b[at] = UpperAscii(static_cast<char>(byte));
        EXPECT_TRUE(EqualsNoCaseAscii(a, b)) << length << " " << at << " " << byte;
      }
    }
  }
}

TEST(RoundToInt, HalvesToEvenAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundToInt16(-0.5), 0);
  EXPECT_EQ(RoundToInt16(-3.5), -4);
  EXPECT_EQ(RoundToInt16(4.5), 4);
  // The floor 32766 is even, so the tie stays there; 32767.5 has an odd floor, goes up to 32768
  // and is clamped back.
  EXPECT_EQ(RoundToInt16(32766.5), 32766);
  EXPECT_EQ(RoundToInt16(32767.5), 32767);
  EXPECT_EQ(RoundToInt16(-32768.5), -32768);
  EXPECT_EQ(RoundToInt16(inf), 32767);
  EXPECT_EQ(RoundToInt16(-inf), -32768);
  EXPECT_EQ(RoundToInt16(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundToInt32(2147483646.5), 2147483646);
  EXPECT_EQ(RoundToInt32(1e300), 2147483647);
}

TEST(Centred, PadsToTheMiddleOfEightyColumns) {
  EXPECT_EQ(Centred("ab"), std::string(39, ' ') + "ab");
  EXPECT_EQ(Centred("abc"), std::string(38, ' ') + "abc");  // INT((80 - 3) / 2)
  EXPECT_EQ(Centred(std::string(79, 'x')), std::string(79, 'x'));
  EXPECT_EQ(Centred(std::string(81, 'x')), std::string(81, 'x'));
  // An empty text still gets its full half-width of blanks.
  EXPECT_EQ(Centred(""), std::string(40, ' '));
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(-2), "");
  // The piece is three bytes in UTF-8 and must be repeated whole.
  EXPECT_EQ(Repeat("\u2550", 2), "\u2550\u2550");
}

}  // namespace
}  // namespace dex
