#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drivers/caller_charset.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/key.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

class PromptsTest : public KitTest {
 protected:
  // Paging as a text-file display sets it up, one line before the page stop.
  void AtPageStop(int16_t kind) {
    DoorSession.pagingEnabled = 1;
    DoorSession.promptKind = kind;
    DoorSession.lineCount = static_cast<int16_t>(DoorSession.pageLength - 1);
  }
};

TEST_F(PromptsTest, MorePromptsAndTheirErasures) {
  struct Case {
    int16_t kind, graphics;
    std::string prompt, erase;
  };
  const Case cases[] = {
      {0, 1, kMorePrompt, kMoreErase},
      {0, 0, kMorePromptPlain, PlainErase(32)},
      {1, 1, kMoreRedisplayPrompt, kMoreRedisplayErase},
      {1, 0, kMoreRedisplayPromptPlain, PlainErase(45)},
  };
  ASSERT_EQ(kMorePromptPlain.size(), 32u);
  ASSERT_EQ(kMoreRedisplayPromptPlain.size(), 45u);
  for (const Case& c : cases) {
    StartRemoteSession({.graphics = c.graphics});
    TakeReceived();
    AtPageStop(c.kind);
    platform().CallerSends("y");
    MoreCheck();
    EXPECT_EQ(TakeReceived(), c.prompt + c.erase) << c.kind << "/" << c.graphics;
    EXPECT_EQ(DoorSession.lineCount, 0);
    EXPECT_FALSE(screen().cursorVisible());
    EXPECT_EQ(DoorSession.abortOutput + DoorSession.continuous + DoorSession.redisplay, 0);
  }
}

TEST_F(PromptsTest, MoreAnswers) {
  struct Case {
    int16_t kind;
    std::string typed;  // what the caller sends; the prompt takes the first valid answer
    int16_t abortOutput, continuous, redisplay;
    std::string afterErase;
  };
  const Case cases[] = {
      {0, "\r", 0, 0, 0, ""},
      {0, " ", 0, 0, 0, ""},
      {0, "n", 1, 0, 0, "\r\n"},  // one more line break
      {0, "c", 0, 1, 0, ""},
      {0,
       "rxq\x1b"
       "Y",
       0, 0, 0, ""},  // R is not an answer at kind 0
      {1, "r", 0, 0, 1, ""},
      {1, "N", 1, 0, 0, "\r\n"},
  };
  for (const Case& c : cases) {
    StartRemoteSession({.graphics = 0});
    TakeReceived();
    AtPageStop(c.kind);
    platform().CallerSends(c.typed);
    MoreCheck();
    const std::string& prompt = c.kind == 1 ? kMoreRedisplayPromptPlain : kMorePromptPlain;
    EXPECT_EQ(TakeReceived(), prompt + PlainErase(static_cast<int>(prompt.size())) + c.afterErase)
        << c.typed;
    EXPECT_EQ(DoorSession.abortOutput, c.abortOutput) << c.typed;
    EXPECT_EQ(DoorSession.continuous, c.continuous) << c.typed;
    EXPECT_EQ(DoorSession.redisplay, c.redisplay) << c.typed;
  }
}

TEST_F(PromptsTest, CtrlKInContinuousOutputBringsThePromptBackAndNoCancelsContinuous) {
  StartRemoteSession({.graphics = 0, .pageLength = 2});
  DoorSession.pagingEnabled = 1;
  DoorSession.continuous = 1;
  platform().CallerSends("\x0bN");
  NewLines(2);
  EXPECT_EQ(TakeReceived(), "\r\n\r\n" + kMorePromptPlain + PlainErase(32) + "\r\n");
  EXPECT_EQ(DoorSession.abortOutput, 1);
  EXPECT_EQ(DoorSession.continuous, 0);
}

TEST_F(PromptsTest, PageOfTwentyThreeStopsAtEveryTwentyThirdBreak) {
  StartRemoteSession({.graphics = 0, .pageLength = 23});
  DoorSession.pagingEnabled = 1;
  platform().CallerSends("YY");
  NewLines(46);
  const std::string page = Repeat("\r\n", 23) + kMorePromptPlain + PlainErase(32);
  EXPECT_EQ(TakeReceived(), page + page);
  NewLines(22);
  EXPECT_EQ(TakeReceived(), Repeat("\r\n", 22));
}

TEST_F(PromptsTest, NoStopsOutsideTextDisplayButThePageCountRestarts) {
  StartRemoteSession({.graphics = 0, .pageLength = 3});
  NewLines(7);
  EXPECT_EQ(TakeReceived(), Repeat("\r\n", 7));
  EXPECT_EQ(DoorSession.lineCount, 1);
}

TEST_F(PromptsTest, PageLengthZeroStopsOnlyAfterCtrlKOrCtrlX) {
  for (const char* stop : {"\x0b", "\x18"}) {
    StartRemoteSession({.graphics = 0, .pageLength = 0});
    TakeReceived();
    DoorSession.pagingEnabled = 1;
    NewLines(60);
    EXPECT_EQ(TakeReceived(), Repeat("\r\n", 60));
    EXPECT_EQ(DoorSession.continuous, 1);

    platform().CallerSends(stop);
    platform().CallerSendsWhen("MORE - ", "Y");
    NewLines(1);
    EXPECT_EQ(TakeReceived(), "\r\n" + kMorePromptPlain + PlainErase(32));
    NewLines(5);  // back to continuous output
    EXPECT_EQ(TakeReceived(), Repeat("\r\n", 5));
  }
}

// Page length 0: the check at each line break looks at what waits and takes only Ctrl-K or
// Ctrl-X; what the caller types ahead (from either side) stays for the prompt that comes next.
TEST_F(PromptsTest, ContinuousOutputKeepsOtherTypeAhead) {
  StartRemoteSession({.graphics = 0, .pageLength = 0});
  DoorSession.pagingEnabled = 1;
  platform().CallerSends("21201\r");
  platform().SysopTypes("q");
  NewLines(3);
  EXPECT_EQ(DoorSession.continuous, 1);
  EXPECT_EQ(TakeReceived(), Repeat("\r\n", 3));
  std::string field(5, ' ');
  LineInput(field);
  EXPECT_EQ(field, "21201");
  EXPECT_EQ(GetKey(), Key::Char('Q'));
  // A stop key behind padding NULs is still seen, and taken alone (outside a text display, so
  // no More prompt follows).
  DoorSession.pagingEnabled = 0;
  platform().CallerSends(std::string("\0\0\x18", 3) + "7");
  NewLines(1);
  EXPECT_EQ(DoorSession.continuous, 0);
  EXPECT_EQ(GetKey(), Key::Char('7'));
}

TEST_F(PromptsTest, PressAnyKeyKindAtAPageStop) {
  StartRemoteSession();
  TakeReceived();
  AtPageStop(2);
  platform().CallerSends("\x0b");  // Ctrl-K answers this prompt
  MoreCheck();
  EXPECT_EQ(TakeReceived(), kAnyKeyPrompt + kAnyKeyErase);
  EXPECT_FALSE(screen().cursorVisible());
  EXPECT_EQ(DoorSession.continuous, 0);
}

TEST_F(PromptsTest, SysopKeysAreServedDuringOutput) {
  StartRemoteSession();
  ShowStatusLine(0);
  platform().SysopPresses(SysopKey(kKeyEnd));
  NewLines(1);
  EXPECT_EQ(DoorSession.statusMainShown, 0);
  platform().SysopPresses(BiosWordOfChar('q'));  // an ordinary key stays for the door
  NewLines(1);
  EXPECT_EQ(console().KeyPeek(), 'q');
}

TEST_F(PromptsTest, PressAnyKeyIgnoresEverythingButPrintableAndEnterAndStopKeys) {
  StartRemoteSession({.graphics = 0});
  TakeReceived();
  platform().SysopPresses(SysopKey(kKeyF1));
  platform().SysopPresses(SysopKey(kKeyHome));
  platform().SysopPresses(BiosWordOfChar(27));
  platform().CallerSends("\x01\x7f");
  platform().CallerSendsAt(5000, "z");
  PressAnyKey();
  EXPECT_EQ(TakeReceived(), kAnyKeyPromptPlain + PlainErase(28));
  EXPECT_EQ(platform().clock, 5000);
  EXPECT_EQ(DoorSession.statusMainShown, 1);  // Home was served meanwhile

  for (const char* key : {"\r", "\x18", "~", " "}) {
    platform().CallerSends(key);
    PressAnyKey();
    EXPECT_EQ(line().ComInputEmpty(), 1) << int(key[0]);
  }
}

TEST_F(PromptsTest, PressAnyKeyAnsiForm) {
  StartRemoteSession();
  TakeReceived();
  platform().SysopTypes("x");
  PressAnyKey();
  EXPECT_EQ(TakeReceived(), kAnyKeyPrompt + kAnyKeyErase);
  EXPECT_EQ(Row(0), "");  // erased locally too
}

TEST_F(PromptsTest, SilenceAtPressAnyKeyEndsTheSessionAfter241Seconds) {
  StartRemoteSession();
  TakeReceived();
  EXPECT_EQ(RunToEnd([&] { PressAnyKey(); }), 0);
  // 241 s of silence, then the notice's 2 s; the exit finds the line drained.
  EXPECT_EQ(platform().clock, 243000);
  EXPECT_EQ(TakeReceived(), kAnyKeyPrompt + kNoResponse + ReturningTo("TEST BOARD"));
}

TEST_F(PromptsTest, SilenceAtTheMorePromptEndsTheSession) {
  StartRemoteSession({.graphics = 0});
  AtPageStop(0);
  platform().Advance(100000);  // the page stop itself restarts the silence count
  EXPECT_EQ(RunToEnd([&] { MoreCheck(); }), 0);
  EXPECT_EQ(platform().clock, 100000 + 243000);
}

TEST_F(PromptsTest, LineInputCases) {
  struct Case {
    std::string typed;
    std::string result;
    std::string echo;  // between the white colour and the final line break
  };
  const Case cases[] = {
      {"2125\r", "212", "212"},
      {"7\b\b1\r", "1", "7\b \b1"},
      {"\r", "", ""},
      {"ab\r", "AB", "AB"},
      {"\b9\r", "9", "9"},
      // Esc and Ctrl-A are ignored; DEL erases as Backspace does.
      {"1\x1b\x7f\x01"
       "2\r",
       "2", "1\b \b2"},
  };
  for (const Case& c : cases) {
    StartRemoteSession();
    TakeReceived();
    std::string field = "   ";
    platform().CallerSends(c.typed);
    LineInput(field);
    EXPECT_EQ(field, c.result) << c.typed;
    EXPECT_EQ(TakeReceived(), Typed(c.echo)) << c.typed;
  }
}

TEST_F(PromptsTest, LineInputTakesTodaysTerminals) {
  struct Case {
    CallerCharset charset;
    std::string typed;
    std::string result;
    std::string echo;
  };
  const Case cases[] = {
      // Left types nothing (it once typed "[D"), DEL erases, Home and F1 are ignored.
      {CallerCharset::kCp437, "6\x1b[D\x7f\x1b[H503\x1bOP\r", "503", "6\b \b503"},
      // A CP437 caller's high bytes stay ignored, as ever.
      {CallerCharset::kCp437, "Z\x81rich\r", "ZRICH", "ZRICH"},
      // A UTF-8 caller's u-umlaut is CP437's 129, taken like a letter (and not upper-cased).
      {CallerCharset::kUtf8, "Z\xc3\xbcrich\r", "Z\x81RICH", "Z\x81RICH"},
      {CallerCharset::kUtf8, "1\xe2\x82\xac\r", "1", "1"},  // the euro sign CP437 lacks
  };
  for (const Case& c : cases) {
    platform().line->charset = c.charset;
    StartRemoteSession();
    TakeReceived();
    std::string field(10, ' ');
    platform().CallerSends(c.typed);
    LineInput(field);
    EXPECT_EQ(field, c.result) << c.typed;
    // What the caller sees: the echo in their own character set.
    std::string echo;
    if (c.charset == CallerCharset::kUtf8) {
      AppendCp437AsUtf8(c.echo, echo);
    } else {
      echo = c.echo;
    }
    EXPECT_EQ(TakeReceived(), kBrightWhite + echo + "\r\n") << c.typed;
  }
}

TEST_F(PromptsTest, LineInputIgnoresSysopKeysAndRestoresWhiteAfterStatusPages) {
  StartRemoteSession();
  TakeReceived();
  platform().SysopTypes("a");
  platform().SysopPresses(SysopKey(kKeyCtrlF10));
  platform().SysopPresses(SysopKey(kKeyPgDn));
  platform().SysopTypes("b\r");
  std::string field(10, ' ');
  LineInput(field);
  EXPECT_EQ(field, "AB");
  EXPECT_EQ(TakeReceived(), kBrightWhite + "A" + Typed("B"));
  EXPECT_EQ(DoorSession.statusMainShown, 0);
}

// The end of the sysop's shell (F5) or chat (F10) during a prompt answers it as the Enter it
// used to be: the page goes on, press-any-key is over, the line typed so far is taken.
TEST_F(PromptsTest, TheEndOfTheSysopsShellOrChatAnswersAPromptAsEnter) {
  struct Case {
    const char* prompt;
    std::function<void(std::string& field)> run;
    std::string typed;  // by the caller before the sysop's key
    std::string lastBytes;
  };
  const Case cases[] = {
      {"More",
       [&](std::string&) {
         AtPageStop(0);
         MoreCheck();
       },
       "", PlainErase(32)},
      {"press any key", [&](std::string&) { PressAnyKey(); }, "", PlainErase(28)},
      {"line input", [&](std::string& field) { LineInput(field); }, "12", "\r\n"},
  };
  for (int sysopKey : {kKeyF5, kKeyF10}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.prompt) + (sysopKey == kKeyF5 ? ", shell" : ", chat"));
      StartRemoteSession({.graphics = 0});
      TakeReceived();
      platform().CallerSends(c.typed);
      // While the prompt waits (a key waiting before it is served as output runs).
      platform().SysopPressesAt(platform().clock + 1000, SysopKey(sysopKey));
      if (sysopKey == kKeyF10) platform().CallerSendsAt(platform().clock + 2000, "\x1b");
      std::string field(5, ' ');
      EXPECT_EQ(RunToEnd([&] { c.run(field); }), -1);  // no wait for another key
      const std::string received = TakeReceived();
      ASSERT_GE(received.size(), c.lastBytes.size());
      EXPECT_EQ(received.substr(received.size() - c.lastBytes.size()), c.lastBytes);
      EXPECT_EQ(DoorSession.abortOutput + DoorSession.continuous + DoorSession.redisplay, 0);
      EXPECT_EQ(field, c.typed.empty() ? std::string(5, ' ') : c.typed);
    }
  }
}

TEST_F(PromptsTest, LineInputMeasuresSilenceFromTheLastKey) {
  StartRemoteSession();
  platform().CallerSendsAt(200000, "1");
  std::string field = "   ";
  EXPECT_EQ(RunToEnd([&] { LineInput(field); }), 0);
  EXPECT_EQ(platform().clock, 200000 + 243000);
}

}  // namespace
}  // namespace dex::testing
