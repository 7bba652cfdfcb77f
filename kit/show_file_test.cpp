#include "kit/show_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

namespace fs = std::filesystem;
using testing::Repeat;

using testing::kBrightYellow;
using testing::screens::kAnyKeyErase;
using testing::screens::kAnyKeyPrompt;
using testing::screens::kMoreRedisplayErase;
using testing::screens::kMoreRedisplayPrompt;

// Forgets what the line has seen, for the next case of a table.
void ClearLine(testing::FakePlatform& platform) {
  platform.line->sent.clear();
  platform.line->writeSizes.clear();
  platform.line->triggerScanFrom = 0;
}

// Lines "L01\r\n" ... of a text file.
std::string NumberedLines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    out += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  }
  return out;
}

class ShowFileTest : public testing::KitTest {
 protected:
  void SetUp() override { dir_.Enter(); }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // What a whole display sends around the file's own bytes.
  static std::string Framed(const std::string& middle) {
    return "\r\n" + kBrightYellow + middle + "\r\n";
  }
  // The sizes of the writes to the line after the opening line break and colour.
  std::vector<std::size_t> PieceSizes() {
    const auto& sizes = platform().line->writeSizes;
    return std::vector<std::size_t>(sizes.begin() + 2, sizes.end() - 1);
  }
  void ExpectDisplayStateCleared() {
    EXPECT_EQ(DoorSession.pagingEnabled, 0);
    EXPECT_EQ(DoorSession.promptKind, 0);
    EXPECT_EQ(DoorSession.continuous, 0);
    EXPECT_EQ(DoorSession.abortOutput, 0);
    EXPECT_EQ(DoorSession.redisplay, 0);
    EXPECT_EQ(DoorSession.statusMainShown, 1);
    EXPECT_TRUE(screen().cursorVisible());
  }

  testing::TempDir dir_;
};

TEST_F(ShowFileTest, MissingFileShowsNothingAtAll) {
  StartRemoteSession();
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), "");
  EXPECT_EQ(screen().cursorRow(), 0);
  EXPECT_EQ(Row(23), "");  // not even the status line
}

TEST_F(ShowFileTest, EmptyFileStillEndsWithStatusLineAndLineBreak) {
  StartRemoteSession();
  Write("welcome", "");
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), Framed(""));
  EXPECT_NE(Row(23), "");
  ExpectDisplayStateCleared();
}

// Blocks of 1024 bytes, pieces to each LF inside a block: one send per piece, every byte once.
TEST_F(ShowFileTest, BlocksAndPieces) {
  struct Case {
    const char* what;
    std::size_t length;
    std::vector<std::size_t> lfAt;  // offsets of LF bytes
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"two full blocks", 2048, {}, {1024, 1024}},
      {"three blocks, the last of one byte", 2049, {}, {1024, 1024, 1}},
      {"LF as the 1023rd byte: the block's last byte follows on its own",
       2048,
       {1022},
       {1023, 1, 1024}},
      {"LF as the block's last byte", 2048, {1023}, {1024, 1024}},
      {"a line across the block boundary", 1500, {1000, 1100}, {1001, 23, 77, 399}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartRemoteSession({.pageLength = 0});
    ClearLine(platform());
    std::string bytes(c.length, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>('a' + i % 26);
    for (auto at : c.lfAt)
      bytes[at] = '\n';
    Write("pcboard.rpt", bytes);
    ShowFile("pcboard.rpt");
    EXPECT_EQ(platform().CallerReceived(), Framed(bytes));
    EXPECT_EQ(PieceSizes(), c.pieces);
  }
}

TEST_F(ShowFileTest, BraceMarkerNeverStopsAndBecomesNul) {
  StartRemoteSession({.pageLength = 5});
  std::string body = NumberedLines(1, 40);
  Write("welcome", "{" + body);
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), Framed(std::string(1, '\0') + body));
  ExpectDisplayStateCleared();
}

TEST_F(ShowFileTest, MarkerNulShowsNothingLocally) {
  StartLocalSession();
  Write("welcome", "{Hello\r\n");
  ShowFile("welcome");
  EXPECT_EQ(Row(1), "Hello");
  EXPECT_EQ(platform().CallerReceived(), "");
}

TEST_F(ShowFileTest, PageLengthZeroNeverStops) {
  StartRemoteSession({.pageLength = 0});  // a users record whose page length byte is 0
  std::string body = NumberedLines(1, 60);
  Write("pcboard.rpt", body);
  ShowFile("pcboard.rpt");
  EXPECT_EQ(TakeReceived(), Framed(body));
}

// "@": the page stop is press-any-key, and the caller's stop keys are not looked at: an early
// Ctrl-K waits and answers the prompt instead of ending the display.
TEST_F(ShowFileTest, AtMarkerStopsWithPressAnyKeyAndIgnoresCtrlK) {
  StartRemoteSession({.pageLength = 10});
  std::string body = NumberedLines(1, 15);
  Write("welcome", "@" + body);
  platform().CallerSendsWhen("L02\r\n", "\x0b");
  ShowFile("welcome");
  std::string first = body.substr(0, 50);  // L01-L10
  EXPECT_EQ(TakeReceived(),
            Framed(std::string(1, '\0') + first + kAnyKeyPrompt + kAnyKeyErase + body.substr(50)));
  ExpectDisplayStateCleared();
}

TEST_F(ShowFileTest, CtrlKWithoutMarkerEndsTheDisplay) {
  StartRemoteSession({.pageLength = 10});
  Write("welcome", NumberedLines(1, 15));
  platform().CallerSendsWhen("L02\r\n", "\x0b");
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), Framed(NumberedLines(1, 2) + "\r\n"));
}

TEST_F(ShowFileTest, ClearInTheFirstLineKeepsTheStatusRows) {
  StartRemoteSession();
  ShowStatusLine(0);
  ConsoleWrite("old text\r\nmore old text\r\n");
  std::string statusBefore = Row(23) + "|" + Row(24);
  TakeReceived();
  std::string bytes = "\x1b[2JHello\r\nWorld\r\n";
  Write("welcome", bytes);
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), Framed(bytes));  // the caller's screen clears
  EXPECT_EQ(Row(0), "Hello");                // locally the window clears, text at column 0
  EXPECT_EQ(Row(1), "World");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(23) + "|" + Row(24), statusBefore);
}

TEST_F(ShowFileTest, RedisplayRestartsFromTheFirstByte) {
  StartRemoteSession();  // 23 lines a page
  Write("pcboard.rpt", NumberedLines(1, 30));
  platform().CallerSendsWhen(kMoreRedisplayPrompt, "r");
  platform().CallerSendsWhen(kMoreRedisplayPrompt, "Y");
  ShowFile("pcboard.rpt");
  // The line count goes on from the prompt: the second page is the first 23 lines again.
  EXPECT_EQ(TakeReceived(),
            Framed(NumberedLines(1, 23) + kMoreRedisplayPrompt + kMoreRedisplayErase +
                   NumberedLines(1, 23) + kMoreRedisplayPrompt + kMoreRedisplayErase +
                   NumberedLines(24, 30)));
  ExpectDisplayStateCleared();
}

TEST_F(ShowFileTest, NoAtTheMorePromptEndsAfterTheCurrentPiece) {
  StartRemoteSession();
  Write("pcboard.rpt", NumberedLines(1, 30));
  platform().CallerSendsWhen(kMoreRedisplayPrompt, "N");
  ShowFile("pcboard.rpt");
  EXPECT_EQ(TakeReceived(),
            Framed(NumberedLines(1, 23) + kMoreRedisplayPrompt + kMoreRedisplayErase + "\r\n"));
  ExpectDisplayStateCleared();
}

// Between pieces: Ctrl-K or Ctrl-X from either side ends the display with one line break of
// its own; any other byte is dropped and the display goes on.
TEST_F(ShowFileTest, StopKeysFromCallerOrSysop) {
  struct Case {
    const char* what;
    std::string callerByte;
    int sysopKey;
    bool stops;
  } cases[] = {
      {"caller Ctrl-X", "\x18", 0, true},
      {"caller Ctrl-K", "\x0b", 0, true},
      {"caller Ctrl-X behind padding NULs", std::string("\0\0\x18", 3), 0, true},
      {"sysop Ctrl-X", "", BiosWordOfChar(24), true},
      {"caller other byte", "A", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartRemoteSession();
    ClearLine(platform());
    Write("welcome", NumberedLines(1, 10));
    if (!c.callerByte.empty()) platform().CallerSendsWhen("L03\r\n", c.callerByte);
    if (c.sysopKey != 0) platform().SysopPresses(c.sysopKey);
    ShowFile("welcome");
    std::string shown =
        c.stops ? NumberedLines(1, c.sysopKey ? 1 : 3) + "\r\n" : NumberedLines(1, 10);
    EXPECT_EQ(platform().CallerReceived(), Framed(shown));
    EXPECT_EQ(line().ComInputEmpty(), 1);  // the byte was taken, not left for the next menu
    ExpectDisplayStateCleared();
  }
}

TEST_F(ShowFileTest, GraphicsVariantWhenTheCallerHasGraphics) {
  Write("WELCOME", "plain\r\n");
  Write("WELCOMEG", "\x1b[1;32mcolour\r\n");
  StartRemoteSession({.graphics = 1});
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), Framed("\x1b[1;32mcolour\r\n"));
  DoorSession.graphics = 0;
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), "\r\nplain\r\n\r\n");  // no colour sequence without graphics

  fs::remove("WELCOME");  // only the variant: without graphics there is nothing to show
  ShowFile("welcome");
  EXPECT_EQ(TakeReceived(), "");
}

}  // namespace
}  // namespace dex
