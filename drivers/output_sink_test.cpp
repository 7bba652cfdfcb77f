/*
 * Checks where each text ends up: SinkWrite draws on the local screen and, if asked, sends the
 * same bytes to the caller, while SinkToCaller leaves the screen alone. The fake platform records
 * what the line received, and ComOpen has to come first in tests that look at the line. A throwing
 * carrier-lost handler makes the carrier check visible.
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
using dex::testing::FakePlatformScope;

struct CarrierLostThrown {};
// Unwinds out of SinkWrite, so that EXPECT_THROW can tell that the carrier check ran.
void ThrowingHandler() {
  throw CarrierLostThrown{};
}

class OutputSinkTest : public ::testing::Test {
 protected:
  FakePlatform& fake() { return scope.platform(); }
  ScreenModel& screen() { return LocalScreen(); }
  std::pair<int, int> Cursor() { return {screen().cursorRow(), screen().cursorCol()}; }

  FakePlatformScope scope;
};

TEST_F(OutputSinkTest, CallerGetsExactlyTheBytesAfterTheLocalWrite) {
  ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
  using namespace std::string_literals;
  const std::string text = "Hi\x1b[0;1;31mX\x07\r\n\x0c\xcd\x00"s;
  // Guards the literal: the s suffix keeps the final NUL, which a plain C string would lose.
  ASSERT_EQ(text.size(), 18u);
  SinkWrite(text, true);
  EXPECT_EQ(fake().CallerReceived(), text);
  EXPECT_EQ(fake().line->writeSizes.size(), 1u);
  EXPECT_EQ(screen().RowText(0), "HiX");
  // Bold (8) plus red, which is 4 in PC attributes, makes 0x0C.
  EXPECT_EQ(screen().At(0, 2).attr, 0x0C);
}

TEST_F(OutputSinkTest, EmptyTextChangesNothingLocallyButStillReachesTheLine) {
  ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
  ComSetCarrierLostHandler(&ThrowingHandler);
  SinkWrite("abc", true);
  // A copy, since screen() returns a reference to the live model, which would always equal itself.
  const ScreenModel before = screen();
  SinkWrite("", true);
  for (int r = 0; r < kScreenRows; ++r)
    EXPECT_EQ(screen().RowText(r, false), before.RowText(r, false));
  EXPECT_EQ(Cursor(), std::make_pair(before.cursorRow(), before.cursorCol()));
  // It reached ComSendString: with the caller gone, the carrier check fires.
  fake().CallerHangsUp();
  EXPECT_THROW(SinkWrite("", true), CarrierLostThrown);
}

TEST_F(OutputSinkTest, NothingGoesToTheLineWhenTheKitSaysSo) {
  ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
  ComSetCarrierLostHandler(&ThrowingHandler);
  SinkWrite("local only", false);
  SinkWrite("", false);
  SinkWrite("still local", false);
  fake().CallerHangsUp();
  // With toCaller false the line is not looked at, so the hang-up goes unnoticed until the next
  // write meant for the caller.
  EXPECT_NO_THROW(SinkWrite("no carrier check", false));
  EXPECT_EQ(fake().CallerReceived(), "");
  EXPECT_EQ(screen().RowText(0), "local onlystill localno carrier check");
  EXPECT_THROW(SinkWrite("x", true), CarrierLostThrown);
}

TEST_F(OutputSinkTest, CallerOnlyBytesNeverReachTheLocalScreen) {
  ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
  SinkWrite("ab", false);
  // The clear sequence would have wiped "ab" and moved the cursor had it reached the local screen.
  SinkToCaller("\x1b[2J\a\f");
  EXPECT_EQ(fake().CallerReceived(), "\x1b[2J\a\f");
  EXPECT_EQ(screen().RowText(0), "ab");
  EXPECT_EQ(Cursor(), std::make_pair(0, 2));
}

class CountingPlatform : public FakePlatform {
 public:
  int changes = 0;
  void ScreenChanged(const ScreenModel& screen) override {
    // The renderer must be handed the live screen model itself, not a copy.
    EXPECT_EQ(&screen, &LocalScreen());
    ++changes;
  }
};

TEST_F(OutputSinkTest, TheRendererHearsOfEachWrite) {
  CountingPlatform counting;
  InstallPlatform(&counting);
  SinkWrite("one", true);
  SinkWrite("two\r\n", false);
  EXPECT_EQ(counting.changes, 2);
  // `counting` dies at the end of this test, so the installed pointer must stop referring to it
  // first.
  InstallPlatform(&fake());
}

}  // namespace
}  // namespace dex
