#include "drivers/caller_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "drivers/caller_key_decoder.h"
#include "drivers/keys.h"

namespace dex {
namespace {

using Keys = std::vector<int>;

// The caller's bytes in reads at the given times (milliseconds), then the window run out.
Keys Decode(const std::vector<std::pair<int64_t, std::string>>& reads,
            CallerCharset charset = CallerCharset::kCp437) {
  CallerInput input;
  input.SetCharset(charset);
  Keys keys;
  int64_t last = 0;
  for (const auto& [at, bytes] : reads) {
    input.Expire(at, keys);
    input.Receive(bytes, at, keys);
    last = at;
  }
  input.Expire(last + kCallerKeyWindowMillis, keys);
  EXPECT_FALSE(input.KeyArriving());
  return keys;
}

Keys Decode(const std::string& bytes, CallerCharset charset = CallerCharset::kCp437) {
  return Decode({{0, bytes}}, charset);
}

TEST(CallerKeys, EachSequenceIsOneKeyHoweverItIsSplit) {
  struct Case {
    const char* bytes;
    int key;
  } cases[] = {
      // ANSI and VT100 cursor keys, and xterm's application cursor mode
      {"\x1b[A", kCallerUp},
      {"\x1b[B", kCallerDown},
      {"\x1b[C", kCallerRight},
      {"\x1b[D", kCallerLeft},
      {"\x1bOA", kCallerUp},
      {"\x1bOB", kCallerDown},
      {"\x1bOC", kCallerRight},
      {"\x1bOD", kCallerLeft},
      // Home and End in all their forms: xterm, then PuTTY, tmux and the Linux console
      {"\x1b[H", kCallerHome},
      {"\x1bOH", kCallerHome},
      {"\x1b[1~", kCallerHome},
      {"\x1b[7~", kCallerHome},
      {"\x1b[F", kCallerEnd},
      {"\x1bOF", kCallerEnd},
      {"\x1b[4~", kCallerEnd},
      {"\x1b[8~", kCallerEnd},
      // editing keys
      {"\x1b[2~", kCallerInsert},
      {"\x1b[3~", kCallerDelete},
      {"\x1b[5~", kCallerPgUp},
      {"\x1b[6~", kCallerPgDn},
      // with modifiers: Ctrl-Up, Shift-Left, Ctrl-Delete, Ctrl-Shift-End
      {"\x1b[1;5A", kCallerUp},
      {"\x1b[1;2D", kCallerLeft},
      {"\x1b[3;5~", kCallerDelete},
      {"\x1b[1;6F", kCallerEnd},
      // function keys
      {"\x1bOP", kCallerF1},
      {"\x1bOS", kCallerF1 + 3},
      {"\x1b[1;5P", kCallerF1},
      {"\x1b[11~", kCallerF1},
      {"\x1b[15~", kCallerF1 + 4},
      {"\x1b[17~", kCallerF1 + 5},
      {"\x1b[21~", kCallerF1 + 9},
      {"\x1b[21;5~", kCallerF1 + 9},
      {"\x1b[24~", kCallerF1 + 11},
      {"\x1b[[A", kCallerF1},
      {"\x1b[[E", kCallerF1 + 4},
      // the numeric keypad in application mode gives its characters
      {"\x1bOp", '0'},
      {"\x1bOy", '9'},
      {"\x1bOk", '+'},
      {"\x1bOm", '-'},
      {"\x1bOM", '\r'},
  };
  for (const auto& c : cases) {
    const std::string seq = c.bytes;
    SCOPED_TRACE(seq.substr(1));
    // Every decoded key is either a character or a code of the caller's own, never one of the
    // local keyboard's (256 + scan) that run the sysop's functions.
    EXPECT_TRUE(IsCallerKey(c.key) || c.key < 128);
    EXPECT_FALSE(c.key >= kKeyF1 && c.key <= kKeyCtrlF10);
    EXPECT_EQ(Decode(seq + "x"), (Keys{c.key, 'x'}));
    for (std::size_t cut = 1; cut < seq.size(); ++cut) {
      EXPECT_EQ(Decode({{0, seq.substr(0, cut)}, {40, seq.substr(cut)}}), Keys{c.key}) << cut;
    }
    // One byte every 60 ms, as on a slow line: still one key.
    std::vector<std::pair<int64_t, std::string>> slow;
    for (std::size_t i = 0; i < seq.size(); ++i)
      slow.push_back({static_cast<int64_t>(i) * 60, seq.substr(i, 1)});
    EXPECT_EQ(Decode(slow), Keys{c.key});
  }
}

TEST(CallerKeys, LoneEscWaitsForItsWindowFromTheLastByte) {
  CallerInput input;
  Keys keys;
  input.Receive("\x1b", 1000, keys);
  EXPECT_TRUE(input.KeyArriving());
  EXPECT_EQ(input.MillisUntilExpiry(1000), kCallerKeyWindowMillis);
  input.Expire(1000 + kCallerKeyWindowMillis - 1, keys);
  EXPECT_EQ(keys, Keys{});
  EXPECT_EQ(input.MillisUntilExpiry(1000 + kCallerKeyWindowMillis - 1), 1);
  input.Expire(1000 + kCallerKeyWindowMillis, keys);
  EXPECT_EQ(keys, Keys{27});
  EXPECT_EQ(input.MillisUntilExpiry(2000), -1);

  // Each byte of a sequence opens the window again.
  EXPECT_EQ(Decode({{0, "\x1b"}, {200, "["}, {400, "1"}, {600, "~"}}), Keys{kCallerHome});
  // A byte after the window is a key of its own: Esc, then "[" and "A" as typed.
  EXPECT_EQ(Decode({{0, "\x1b"}, {kCallerKeyWindowMillis, "[A"}}), (Keys{27, '[', 'A'}));
  // Esc before anything that cannot follow it in a sequence is a key at once.
  CallerInput quick;
  Keys now;
  quick.Receive("\x1bq\x1b\x1b", 0, now);
  EXPECT_EQ(now, (Keys{27, 'q', 27}));
  EXPECT_TRUE(quick.KeyArriving());  // the last Esc still waits
}

TEST(CallerKeys, UnknownAndBrokenSequencesGoWhole) {
  // Nothing of a sequence we do not know turns into letters.
  EXPECT_EQ(Decode("a\x1b[Zb\x1b[200~c\x1b[?1;2cd\x1b[24;80Re\x1b[1$~f\x1b[[Zg\x1bOXh"),
            (Keys{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  // A byte that cannot be in a sequence breaks it off and is a key of its own.
  EXPECT_EQ(Decode("\x1b[12\r"), Keys{13});
  EXPECT_EQ(Decode("\x1bO\x1b[B"), Keys{kCallerDown});
  // An unfinished sequence is dropped once its window is over.
  EXPECT_EQ(Decode({{0, "\x1b[1;5"}, {kCallerKeyWindowMillis, "z"}}), Keys{'z'});
  EXPECT_EQ(Decode({{0, "\x1bO"}, {kCallerKeyWindowMillis, "z"}}), Keys{'z'});
  // A sequence too long to keep is dropped to its final byte.
  EXPECT_EQ(Decode("\x1b[" + std::string(100, '1') + "Ab"), Keys{'b'});
  EXPECT_EQ(Decode({{0, "\x1b[" + std::string(100, '1')}, {10, "2;3~"}, {20, "c"}}), Keys{'c'});
}

TEST(CallerKeys, PlainBytesAndEnter) {
  // DEL stays DEL (the prompts take it for Backspace), as Backspace stays 8.
  EXPECT_EQ(Decode("a\x7f\x08"), (Keys{'a', 127, 8}));
  // A CP437 caller's high bytes are themselves.
  EXPECT_EQ(Decode("Z\x81rich\xff"), (Keys{'Z', 0x81, 'r', 'i', 'c', 'h', 0xff}));
}

TEST(CallerKeys, EnterIsOneKeyWhateverTheClientSendsForIt) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::pair<int64_t, std::string>> reads;
    Keys keys;
  } cases[] = {
      // CR, CR LF and CR NUL as telnet clients send them, a lone LF as a client in line mode
      // (netcat, plink -raw) sends it
      {{{0, "212\r"}}, {'2', '1', '2', 13}},
      {{{0, "212\r\n"}}, {'2', '1', '2', 13}},
      {{{0, "212\r\0"s}}, {'2', '1', '2', 13}},
      {{{0, "212\n"}}, {'2', '1', '2', 13}},
      {{{0, "\n"}}, {13}},  // an empty line
      // each its own Enter, however many come in a row
      {{{0, "\r\r\n\n\r\0\r\n"s}}, {13, 13, 13, 13, 13}},
      {{{0, "\n\r"}}, {13, 13}},
      {{{0, "\r\0\n"s}}, {13, 13}},  // a CR NUL is a whole Enter: an LF after it is another
      // split over reads, long apart
      {{{0, "\r"}, {10, "\n5"}}, {13, '5'}},
      {{{0, "\r"}, {900, "\0"s}, {1800, "5"}}, {13, '5'}},
      {{{0, "\n"}, {10, "\n"}}, {13, 13}},
      {{{0, "21"}, {10, "2\n"}}, {'2', '1', '2', 13}},
      // A line of one key is the key alone: a menu's choice, an arrow in the browser, a lone
      // Esc. Lines that came together are still lines.
      {{{0, "2\n"}}, {'2'}},
      {{{0, "2\n1\n212\n"}}, {'2', '1', '2', '1', '2', 13}},
      {{{0, "\x1b[A\n"}}, {kCallerUp}},
      {{{0, "\x1b\n"}}, {27}},
      {{{0, "\r5\n"}}, {13, '5'}},
      // unless the key came in a read before the LF's (a client that sends keys as typed, and a
      // Ctrl-J after one)
      {{{0, "5"}, {300, "\n"}}, {'5', 13}},
      // in a sequence an LF breaks it off, as a CR does
      {{{0, "ab\x1b[12\n"}}, {'a', 'b', 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    for (CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8})
      EXPECT_EQ(Decode(c.reads, charset), c.keys);
  }
  // A UTF-8 letter is one key too.
  EXPECT_EQ(Decode("\xc3\xbc\n", CallerCharset::kUtf8), Keys{0x81});
}

TEST(CallerKeys, NulsArePaddingAndNeverAKey) {
  using namespace std::string_literals;
  EXPECT_EQ(Decode("\0"s), Keys{});
  EXPECT_EQ(Decode(std::string(100000, '\0') + "7"), Keys{'7'});
  // Inside a sequence or a UTF-8 character they change nothing.
  EXPECT_EQ(Decode("\x1b\0[\0A"s), Keys{kCallerUp});
  EXPECT_EQ(Decode("Z\xc3\0\xbc"s, CallerCharset::kUtf8), (Keys{'Z', 0x81}));
  // Nor do they hold a lone Esc back: its window runs from the Esc.
  CallerInput input;
  Keys keys;
  input.Receive("\x1b", 0, keys);
  input.Receive("\0\0"s, kCallerKeyWindowMillis - 10, keys);
  input.Expire(kCallerKeyWindowMillis, keys);
  EXPECT_EQ(keys, Keys{27});

  // Whatever the bytes and however the reads split them, no key is 0 (nor the 10 of an LF).
  std::mt19937 random(0);
  for (CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    CallerInput any;
    any.SetCharset(charset);
    Keys got;
    int64_t now = 0;
    for (int read = 0; read < 2000; ++read) {
      std::string bytes;
      for (auto n = random() % 40; n > 0; --n) {
        const auto roll = random() % 4;
        bytes.push_back(roll == 0   ? '\0'
                        : roll == 1 ? "\r\n\x1b"[random() % 3]
                                    : static_cast<char>(random()));
      }
      now += random() % 300;
      any.Expire(now, got);
      any.Receive(bytes, now, got);
    }
    any.Expire(now + kCallerKeyWindowMillis, got);
    ASSERT_GT(got.size(), 10000u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), 10), 0);
  }
}

TEST(CallerKeys, OutputStopsAtTheFirstByteOfAnyKey) {
  struct Case {
    const char* first;
    const char* rest;
    CallerCharset charset;
  } cases[] = {
      {"\x1b", "", CallerCharset::kCp437},       // a lone Esc: no wait for its window
      {"\x1b", "[A", CallerCharset::kCp437},     // the rest of an arrow is no key
      {"\x1b[", "1;5A", CallerCharset::kCp437},  //
      {"\xc3", "\xbc", CallerCharset::kUtf8},    // a UTF-8 character
      {"\xe2\x94", "\x80", CallerCharset::kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first).substr(1) + c.rest);
    CallerInput input;
    input.SetCharset(c.charset);
    Keys keys;
    input.Receive(c.first, 0, keys);
    ASSERT_EQ(input.TakeArrivingKey(), static_cast<unsigned char>(c.first[0]));
    EXPECT_FALSE(input.KeyArriving());
    EXPECT_EQ(input.TakeArrivingKey(), 0);  // one key stops one run
    input.Receive(c.rest, 20, keys);
    input.Receive("y", 30, keys);
    input.Expire(1000, keys);
    EXPECT_EQ(keys, Keys{'y'});  // the key that stopped the output does nothing else
  }
  // An Esc before another key only takes the Esc.
  CallerInput input;
  Keys keys;
  input.Receive("\x1b", 0, keys);
  EXPECT_EQ(input.TakeArrivingKey(), 27);
  input.Receive("x", 10, keys);
  EXPECT_EQ(keys, Keys{'x'});
}

TEST(CallerKeys, Utf8CallersTypeCp437) {
  // "Zürich" as a UTF-8 terminal sends it: the ü is CP437's byte 129.
  EXPECT_EQ(Decode("Z\xc3\xbcrich", CallerCharset::kUtf8), (Keys{'Z', 0x81, 'r', 'i', 'c', 'h'}));
  // Split anywhere, it is still one character.
  EXPECT_EQ(Decode({{0, "\xe2"}, {30, "\x95"}, {60, "\x90"}}, CallerCharset::kUtf8), Keys{205});
  // Sequences keep working, and an Esc before a character is Esc.
  EXPECT_EQ(Decode("\x1b[A\x1b\xc3\xa9", CallerCharset::kUtf8), (Keys{kCallerUp, 27, 0x82}));
  // A character cut short is dropped when its window is over.
  EXPECT_EQ(Decode({{0, "\xc3"}, {kCallerKeyWindowMillis, "a"}}, CallerCharset::kUtf8), Keys{'a'});
}

}  // namespace
}  // namespace dex
