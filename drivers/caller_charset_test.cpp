#include "drivers/caller_charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "drivers/caller_input.h"
#include "drivers/cp437.h"

namespace dex {
namespace {

std::string Utf8(std::string_view cp437) {
  std::string out;
  AppendCp437AsUtf8(cp437, out);
  return out;
}

// What a UTF-8 caller's bytes become, as CP437 bytes.
std::string Typed(const std::string& utf8) {
  CallerInput input;
  input.SetCharset(CallerCharset::kUtf8);
  std::vector<int> keys;
  input.Receive(utf8, 0, keys);
  input.Expire(kCallerKeyWindowMillis, keys);
  std::string out;
  for (int key : keys)
    out.push_back(static_cast<char>(key));
  return out;
}

TEST(CallerCharset, EveryHighByteGoesOutAsItsGlyphAndComesBack) {
  // The rules, the letters of "Zürich", and the byte that telnet would have to double.
  EXPECT_EQ(Utf8("\xc4\xcd"), "\u2500\u2550");
  EXPECT_EQ(Utf8("Z\x81rich"), "Z\u00fcrich");
  EXPECT_EQ(Utf8("\xff"), "\u00a0");
  EXPECT_EQ(Utf8("\xb0\xe1\xfb"), "\u2591\u00df\u221a");
  // Controls and escape sequences go out as they are.
  const std::string low = "\x1b[0;1;37m\r\n\b \b\a\x0c\x7f";
  EXPECT_EQ(Utf8(low), low);
  for (int b = 128; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Utf8(byte);
    Utf8Decode d = DecodeUtf8Char(utf8);
    EXPECT_EQ(d.kind, Utf8Decode::kChar) << b;
    EXPECT_EQ(d.byte, b);
    EXPECT_EQ(d.consumed, utf8.size()) << b;
    EXPECT_GE(utf8.size(), 2u) << b;
    EXPECT_EQ(utf8.find('\xff'), std::string::npos) << b;  // nothing left for telnet to double
  }
}

// The translation as it was first written: a byte at a time, each high byte its glyph.
std::string Utf8ByteByByte(std::string_view cp437) {
  std::string out;
  for (unsigned char byte : cp437) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.append(Cp437ToUtf8(byte));
    }
  }
  return out;
}

TEST(CallerCharset, TheTranslationKeepsEveryByteOfTheOneByteByByte) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  // Record text as the browser sends it: ASCII runs of every length, rules of 196 and 205,
  // letters above 127 alone and in pairs, colour sequences, CR LF.
  std::mt19937 random(437);
  std::string mixed;
  while (mixed.size() < 200000) {
    const auto roll = random() % 10;
    if (roll < 5) {
      mixed.append(random() % 20, static_cast<char>(32 + random() % 95));
    } else if (roll < 7) {
      mixed.append(random() % 80, random() % 2 ? '\xc4' : '\xcd');
    } else if (roll < 9) {
      mixed.append(1 + random() % 2, static_cast<char>(128 + random() % 128));
    } else {
      mixed += "\x1b[0;1;36m\r\n";
    }
  }
  for (const std::string& text : {all, all + all, mixed, std::string(), std::string("\x81"),
                                  std::string(7, 'a') + '\xff', std::string(9, '\xdb')}) {
    EXPECT_EQ(Utf8(text), Utf8ByteByByte(text)) << text.size() << " bytes";
    // Appended after what `out` holds, for every start in a word.
    for (std::size_t cut = 0; cut < 9 && cut <= text.size(); ++cut) {
      std::string out = "kept";
      AppendCp437AsUtf8(std::string_view(text).substr(cut), out);
      EXPECT_TRUE(out == "kept" + Utf8ByteByByte(std::string_view(text).substr(cut))) << cut;
    }
  }
}

TEST(CallerCharset, InputCp437LacksOrThatIsMalformedIsDropped) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Z\xc3\xbcrich", "Z\x81rich"},
      {"a\xe2\x82\xac"
       "b",
       "ab"},                      // the euro sign: not in CP437
      {"\xf0\x9f\x98\x80!", "!"},  // an emoji
      {"\xe2\x98\xba", ""},        // the PC's glyph for byte 1 is not Ctrl-A
      {"\xe2\x8c\x82", ""},        // nor its glyph for 127 a DEL
      {"\xc3?", "?"},              // broken off: the breaking byte is decoded afresh
      {"\xe2\x94\x1b", "\x1b"},    // ... an Esc too
      {"\x80\xbfx", "x"},          // continuation bytes on their own
      {"\xc0\xaf\xc1\xbf", ""},    // overlong forms
      {"\xe0\x80\xaf", ""},
      {"\xf0\x80\x80\xaf", ""},
      {"\xed\xa0\x80", ""},              // a surrogate
      {"\xf4\x90\x80\x80", ""},          // past U+10FFFF
      {"\xf5\xfe\xff", ""},              // bytes UTF-8 never uses
      {"\xc2\xa0\xc3\x87", "\xff\x80"},  // no-break space and C cedilla
  };
  for (const auto& c : cases)
    EXPECT_EQ(Typed(c.utf8), c.cp437) << c.utf8;
}

TEST(CallerCharset, SettingNames) {
  CallerCharset charset = CallerCharset::kCp437;
  EXPECT_TRUE(ParseCallerCharset("UTF-8", &charset));
  EXPECT_EQ(charset, CallerCharset::kUtf8);
  EXPECT_TRUE(ParseCallerCharset("cp437", &charset));
  EXPECT_EQ(charset, CallerCharset::kCp437);
  EXPECT_TRUE(ParseCallerCharset("utf8", &charset));
  EXPECT_FALSE(ParseCallerCharset("latin1", &charset));
  EXPECT_FALSE(ParseCallerCharset("", &charset));
  EXPECT_EQ(charset, CallerCharset::kUtf8);  // unchanged by a name it does not know
}

}  // namespace
}  // namespace dex
