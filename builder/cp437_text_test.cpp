#include "builder/cp437_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dex {
namespace {

TEST(Utf8ToCp437, EachCharacterItsByteElseItsNearestAsciiElseAQuestionMark) {
  struct Case {
    const char* utf8;
    std::string cp437;
  } cases[] = {
      {"plain ASCII 123", "plain ASCII 123"},
      {"Z\xC3\xBCrich", "Z\x81rich"},                                // ü is 0x81
      {"ENiGMA\xC2\xBD", "ENiGMA\xAB"},                              // ½ is 0xAB
      {"caf\xC3\xA9 \xE2\x95\x90\xE2\x96\x88", "caf\x82 \xCD\xDB"},  // é, ═, █
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "L\xA2"
       "dz"},                                                  // Ł lacks: L; ó is 0xA2; ź: z
      {"\xC3\x95 \xC3\x98 \xC3\x9F \xC5\x92", "O O \xE1 OE"},  // Õ Ø lack; ß is 0xE1; Œ: OE
      {"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 it\xE2\x80\x99s\xE2\x80\xA6",
       "\"Quoted\" - it's..."},
      {"\xE2\x82\xAC"
       "5 \xE2\x84\xA2",
       "EUR5 TM"},
      {"\xD0\x9C\xD0\xB8\xD1\x80 \xF0\x9F\x98\x80", "??? ?"},  // Cyrillic, an emoji
      {"e\xCC\x81 u\xCC\x88 x\xCC\x81", "\x82 \x81 x"},  // a combining accent joins, or is dropped
      {"\xE2\x80\x8B"
       "zero\xEF\xBB\xBF"
       "width",
       "zerowidth"},
      {"\xE2\x98\xBA smile", "? smile"},  // the PC's glyph for byte 1 is never byte 1
      {"bad \xC3 byte \xFF", "bad ? byte ?"},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "AB"},  // full-width letters
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  // The longest forms for the fewest bytes, after runs of ASCII long and short.
  std::string marks, asText;
  for (int i = 0; i < 9; ++i) {
    marks += std::string(i * 3, 'a') + "\xC2\xA9\xC2\xAE\xC2\xBE";
    asText += std::string(i * 3, 'a') + "(C)(R)3/4";
  }
  EXPECT_EQ(Utf8ToCp437(marks), asText);
  // Appended: a combining accent joins the letter already there.
  std::string out = "caf\x82 e";
  AppendUtf8AsCp437("\xCC\x81t\xC3\xA9", out);
  EXPECT_EQ(out, "caf\x82 \x82t\x82");
}

TEST(Utf8ToCp437, EveryHighByteComesBackFromItsCharacter) {
  // The characters of bytes 128-255, as UTF-8, come back as those bytes.
  const char* const kSome[][2] = {{"\xC3\x87", "\x80"},     {"\xC2\xA3", "\x9C"},
                                  {"\xE2\x94\x80", "\xC4"}, {"\xCF\x80", "\xE3"},
                                  {"\xE2\x88\x9A", "\xFB"}, {"\xC2\xA0", "\xFF"}};
  for (const auto& pair : kSome)
    EXPECT_EQ(Utf8ToCp437(pair[0]), pair[1]);
}

TEST(Utf8Check, TellsUtf8TextFromCp437Bytes) {
  struct Case {
    std::string bytes;
    bool utf8Text;
  } cases[] = {
      {"only ASCII", false},  // nothing to convert
      {"Z\xC3\xBCrich", true},
      {"Z\x81rich", false},         // CP437 ü
      {"\xC4\xC4\xC4\xC4", false},  // CP437 rules
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"cut \xE2\x82", false},      // a character cut at the end
      // Long runs of ASCII around them, read many bytes at a time.
      {std::string(70, 'a') + "Z\xC3\xBCrich" + std::string(100, 'b'), true},
      {std::string(64, 'a') + "\xC3\xBC" + std::string(15, 'b') + "\xE2\x80\x94", true},
      {std::string(79, 'a') + "\x81" + std::string(100, 'b') + "\xC3\xBC", false},
      {std::string(130, 'a') + "\xC3\xBC" + std::string(33, 'b') + "\xED\xA0\x80", false},
      {std::string(200, 'a') + "\xE2\x82", false},
      {std::string(200, 'a'), false},
      // A CP437 byte after UTF-8 at the last byte of a 128-byte turn, and past several turns.
      {"\xC3\xBC" + std::string(125, 'a') + "\x81" + std::string(200, 'b'), false},
      {std::string(255, 'a') + "\xC3\xBC" + std::string(128, 'b'), true},
      {"\xC3\xBC" + std::string(381, 'a') + "\x81", false},
  };
  for (const Case& c : cases) {
    Utf8Check whole;
    whole.Add(c.bytes);
    EXPECT_EQ(whole.IsUtf8Text(), c.utf8Text) << c.bytes;
    Utf8Check pieces;  // split anywhere, one byte at a time
    for (char b : c.bytes)
      pieces.Add(std::string_view(&b, 1));
    EXPECT_EQ(pieces.IsUtf8Text(), c.utf8Text) << c.bytes;
  }
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xC3\xBC"));
  EXPECT_FALSE(IsValidUtf8("\x81"));
}

TEST(ReplaceControlBytes, TabsBecomeBlanksOthersQuestionMarks) {
  std::string text = "a\tb\x1B[2Jc\x7F\x81";
  ReplaceControlBytes(text);
  EXPECT_EQ(text, "a b?[2Jc?\x81");
  // Eight bytes at a time: at either end of a word, none in a word of high bytes and of the
  // printable bytes nearest the control ones.
  std::string longer(
      "0123456\x01\x7F"
      "abcdefg\x81\xFF\xA0\x80 ~ ~ABCDEFG\t\x1Fx\0",
      35);
  ReplaceControlBytes(longer);
  EXPECT_EQ(longer, std::string("0123456??abcdefg\x81\xFF\xA0\x80 ~ ~ABCDEFG ?x?"));
}

}  // namespace
}  // namespace dex
