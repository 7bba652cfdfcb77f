/*
 * Drives OutputSink against a fake platform and compares what the caller's line received with what
 * the local screen model holds. Text is written to the window first and then sent through the
 * SerialPort, and the tests take the two halves apart: local alone, caller alone, and a window
 * that is not shown. A lost carrier is found by a send, so SinkWrite without the caller still
 * succeeds after a hang-up.
 */
#include "drivers/output_sink.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "tests/support/fake_platform.h"

namespace dex {
namespace {

using dex::testing::FakePlatform;

// The port and the sink keep references to the platform and the screen, so those two are declared
// first and destroyed last.
class OutputSinkTest : public ::testing::Test {
 protected:
  FakePlatform& fake() { return fake_; }
  ScreenModel& screen() { return screen_; }
  std::pair<int, int> Cursor() { return {screen().cursorRow(), screen().cursorCol()}; }
  void Open() { ASSERT_NO_THROW(port.ComOpen(0, 38400, 0, 0)); }

  FakePlatform fake_;
  ScreenModel screen_;
  SerialPort port{fake_};
  OutputSink sink{screen_, port, fake_};
};

TEST_F(OutputSinkTest, CallerGetsExactlyTheBytesAfterTheLocalWrite) {
  Open();
  using namespace std::string_literals;
  const std::string text = "Hi\x1b[0;1;31mX\x07\r\n\x0c\xcd\x00"s;
  // Guards the literal: 2 for "Hi", 9 for the colour sequence, then X, bell, CR, LF, form feed,
  // 0xCD and the zero byte make 18.
  ASSERT_EQ(text.size(), 18u);
  EXPECT_TRUE(sink.SinkWrite(text, true));
  EXPECT_EQ(fake().CallerReceived(), text);
  // The text must reach the device in one write, not in pieces.
  EXPECT_EQ(fake().line->writeSizes.size(), 1u);
  EXPECT_EQ(screen().RowText(0), "HiX");
  // Red is 4 and bold adds 8, which gives 0x0C.
  EXPECT_EQ(screen().At(0, 2).attr, 0x0C);
}

TEST_F(OutputSinkTest, EmptyTextChangesNothingLocallyButStillReachesTheLine) {
  Open();
  sink.SinkWrite("abc", true);
  const ScreenModel before = screen();
  EXPECT_TRUE(sink.SinkWrite("", true));
  for (int r = 0; r < kScreenRows; ++r)
    EXPECT_EQ(screen().RowText(r, false), before.RowText(r, false));
  EXPECT_EQ(Cursor(), std::make_pair(before.cursorRow(), before.cursorCol()));
  // It reached ComSendString: with the caller gone, the carrier check finds the loss.
  fake().CallerHangsUp();
  EXPECT_FALSE(sink.SinkWrite("", true));
  EXPECT_TRUE(port.CarrierLost());
}

TEST_F(OutputSinkTest, NothingGoesToTheLineWhenTheKitSaysSo) {
  Open();
  EXPECT_TRUE(sink.SinkWrite("local only", false));
  EXPECT_TRUE(sink.SinkWrite("", false));
  EXPECT_TRUE(sink.SinkWrite("still local", false));
  fake().CallerHangsUp();
  EXPECT_TRUE(sink.SinkWrite("no carrier check", false));
  // With toCaller false the line is not touched, so the loss goes unnoticed until the send below.
  EXPECT_FALSE(port.CarrierLost());
  EXPECT_EQ(fake().CallerReceived(), "");
  EXPECT_EQ(screen().RowText(0), "local onlystill localno carrier check");
  EXPECT_FALSE(sink.SinkWrite("x", true));
  EXPECT_TRUE(port.CarrierLost());
}

TEST_F(OutputSinkTest, CallerOnlyBytesNeverReachTheLocalScreen) {
  Open();
  sink.SinkWrite("ab", false);
  EXPECT_TRUE(sink.SinkToCaller("\x1b[2J\a\f"));
  EXPECT_EQ(fake().CallerReceived(), "\x1b[2J\a\f");
  EXPECT_EQ(screen().RowText(0), "ab");
  EXPECT_EQ(Cursor(), std::make_pair(0, 2));
  fake().CallerHangsUp();
  EXPECT_FALSE(sink.SinkToCaller("\a"));
  EXPECT_EQ(screen().RowText(0), "ab");
}

// Counts the redraw notices and remembers which screen the last one named.
class CountingPlatform : public FakePlatform {
 public:
  int changes = 0;
  const ScreenModel* changed = nullptr;
  void ScreenChanged(const ScreenModel& screen) override {
    changed = &screen;
    ++changes;
  }
};

TEST_F(OutputSinkTest, TheRendererHearsOfEachWrite) {
  CountingPlatform counting;
  ScreenModel drawn;
  SerialPort line(counting);
  OutputSink counted(drawn, line, counting);
  counted.SinkWrite("one", true);
  counted.SinkWrite("two\r\n", false);
  counted.SinkWrite("", true);
  // Three writes but two notices, as empty text leaves the window alone. The port was never
  // opened, which does not matter to the local half.
  EXPECT_EQ(counting.changes, 2);
  EXPECT_EQ(counting.changed, &drawn);
}

TEST_F(OutputSinkTest, AWindowNobodyDrawsIsNotWrittenAndTheCallerGetsEveryByte) {
  CountingPlatform unseen;
  unseen.screenShown = false;
  // Set before ComOpen, since a line's character set is fixed when it is opened.
  unseen.line->charset = CallerCharset::kUtf8;
  ScreenModel window;
  SerialPort line(unseen);
  ASSERT_NO_THROW(line.ComOpen(0, 38400, 0, 0));
  OutputSink unseenSink(window, line, unseen);
  const uint64_t before = window.version();
  EXPECT_TRUE(unseenSink.SinkWrite("Hi\x1b[1;31m\xcd\r\n", true));
  EXPECT_TRUE(unseenSink.SinkGlyphs("\x1b\xb0", true));
  EXPECT_TRUE(unseenSink.SinkWrite("local", false));
  // The same byte 0x1B passes as a control through SinkWrite but becomes the arrow U+2190 through
  // SinkGlyphs; 0xCD and 0xB0 become U+2550 and U+2591.
  EXPECT_EQ(unseen.CallerReceived(), "Hi\x1b[1;31m\u2550\r\n\u2190\u2591");
  EXPECT_EQ(window.version(), before);
  EXPECT_EQ(unseen.changes, 0);
}

}  // namespace
}  // namespace dex
