#include "drivers/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/keys.h"

namespace dex {
namespace {

// Decodes a whole input the way the platform does, with the timer run out at the end.
std::vector<int> DecodeAll(std::string bytes) {
  std::vector<int> words;
  while (!bytes.empty()) {
    KeyDecode d = DecodeKey(bytes);
    if (d.kind == KeyDecode::kPartial) d = DecodeKey(bytes, /*timedOut=*/true);
    EXPECT_NE(d.kind, KeyDecode::kPartial);
    EXPECT_GT(d.consumed, 0u);
    if (d.kind != KeyDecode::kDropped) words.push_back(d.word);
    bytes.erase(0, d.consumed);
  }
  return words;
}

TEST(KeyDecoder, TerminalSequencesGiveBiosWords) {
  struct Case {
    const char* bytes;
    int word;
  } cases[] = {
      // xterm function keys
      {"\x1bOP", 0x3B00},
      {"\x1bOQ", 0x3C00},
      {"\x1bOR", 0x3D00},
      {"\x1bOS", 0x3E00},
      {"\x1b[15~", 0x3F00},
      {"\x1b[17~", 0x4000},
      {"\x1b[18~", 0x4100},
      {"\x1b[19~", 0x4200},
      {"\x1b[20~", 0x4300},
      {"\x1b[21~", 0x4400},
      // vt220 and the Linux console
      {"\x1b[11~", 0x3B00},
      {"\x1b[12~", 0x3C00},
      {"\x1b[13~", 0x3D00},
      {"\x1b[14~", 0x3E00},
      {"\x1b[[A", 0x3B00},
      {"\x1b[[B", 0x3C00},
      {"\x1b[[C", 0x3D00},
      {"\x1b[[D", 0x3E00},
      {"\x1b[[E", 0x3F00},
      {"\x1b[21;5~", 0x6700},
      // Home and End in their many forms
      {"\x1b[H", 0x4700},
      {"\x1b[1~", 0x4700},
      {"\x1b[7~", 0x4700},
      {"\x1bOH", 0x4700},
      {"\x1b[F", 0x4F00},
      {"\x1b[4~", 0x4F00},
      {"\x1b[8~", 0x4F00},
      {"\x1bOF", 0x4F00},
      {"\x1b[5~", 0x4900},
      {"\x1b[6~", 0x5100},
      {"\x1b[A", 0x4800},
      {"\x1b[B", 0x5000},
      {"\x1b[C", 0x4D00},
      {"\x1b[D", 0x4B00},
      {"\x1bOA", 0x4800},
      {"\x1bOB", 0x5000},
      {"\x1bOC", 0x4D00},
      {"\x1bOD", 0x4B00},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    KeyDecode d = DecodeKey(bytes + "x");  // what follows is not part of the key
    EXPECT_EQ(d.kind, KeyDecode::kKey) << bytes.substr(1);
    EXPECT_EQ(d.word, c.word) << bytes.substr(1);
    EXPECT_EQ(d.consumed, bytes.size()) << bytes.substr(1);
  }
  // The kit's names for the keys it acts on.
  EXPECT_EQ(DecodeKey("\x1b[15~").word, BiosWordOfExtended(kKeyF5));
  EXPECT_EQ(DecodeKey("\x1b[19~").word, BiosWordOfExtended(kKeyF8));
  EXPECT_EQ(DecodeKey("\x1b[21~").word, BiosWordOfExtended(kKeyF10));
}

TEST(KeyDecoder, EveryProperPrefixOfASequenceWaits) {
  for (const char* seq : {"\x1b[21;5~", "\x1b[15~", "\x1b[[E", "\x1bOP", "\x1b[A"}) {
    std::string s = seq;
    for (std::size_t n = 1; n < s.size(); ++n) {
      EXPECT_EQ(DecodeKey(s.substr(0, n)).kind, KeyDecode::kPartial) << s.substr(1, n - 1);
    }
  }
}

TEST(KeyDecoder, LoneEscAfterThePauseIsEsc) {
  EXPECT_EQ(DecodeKey("\x1b").kind, KeyDecode::kPartial);
  KeyDecode d = DecodeKey("\x1b", true);
  EXPECT_EQ(d.kind, KeyDecode::kPlain);
  EXPECT_EQ(d.word, 0x011B);
  EXPECT_EQ(d.consumed, 1u);
  // Esc pressed twice, and Esc before a letter, are keys at once.
  EXPECT_EQ(DecodeAll("\x1b\x1b"), (std::vector<int>{0x011B, 0x011B}));
  EXPECT_EQ(DecodeKey("\x1bq").word, 0x011B);
  EXPECT_EQ(DecodeAll("\x1bq"), (std::vector<int>{0x011B, 'q'}));
  // A sequence cut short by the pause gives Esc and then its bytes as they are.
  EXPECT_EQ(DecodeAll("\x1b["), (std::vector<int>{0x011B, '['}));
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  struct Case {
    const char* bytes;
    std::size_t consumed;
  } cases[] = {
      {"\x1b[1;5A", 6},   // Ctrl-Up
      {"\x1b[200~", 6},   // bracketed paste start
      {"\x1b[23~", 5},    // F11
      {"\x1b[[Z", 4},     // console oddity
      {"\x1bOx", 3},      // keypad in application mode
      {"\x1b[?1;2c", 7},  // a terminal's answer to a query
  };
  for (const auto& c : cases) {
    KeyDecode d = DecodeKey(std::string(c.bytes) + "k");
    EXPECT_EQ(d.kind, KeyDecode::kDropped) << c.bytes + 1;
    EXPECT_EQ(d.consumed, c.consumed) << c.bytes + 1;
  }
  EXPECT_EQ(DecodeKey("\x1b[1;5").kind, KeyDecode::kPartial);
  // Nothing of an unknown sequence turns into letters.
  EXPECT_EQ(DecodeAll("a\x1b[1;5Ab\x1b[24~c"), (std::vector<int>{'a', 'b', 'c'}));
  // A control byte breaks a sequence off: the part before it goes, the byte is decoded.
  EXPECT_EQ(DecodeAll("\x1b[12\r"), (std::vector<int>{13}));
}

TEST(KeyDecoder, PlainBytes) {
  EXPECT_EQ(DecodeAll("A1\r"), (std::vector<int>{'A', '1', 13}));
  EXPECT_EQ(DecodeAll("\x7f"), (std::vector<int>{8}));  // Backspace
  EXPECT_EQ(DecodeAll("\x08"), (std::vector<int>{8}));
  EXPECT_EQ(DecodeAll("\x03"), (std::vector<int>{3}));  // Ctrl-C is a key, not a signal
  EXPECT_EQ(DecodeAll(std::string(1, '\0')), (std::vector<int>{BiosWordOfChar(0)}));
  EXPECT_EQ(DecodeAll("\xe9"), (std::vector<int>{0xe9}));
  // Keys typed quickly one after the other.
  EXPECT_EQ(DecodeAll("\x1b[15~\x1b[Ay"), (std::vector<int>{0x3F00, 0x4800, 'y'}));
}

}  // namespace
}  // namespace dex
