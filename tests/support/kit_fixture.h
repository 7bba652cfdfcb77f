// Test fixture for the door kit: the objects of one session made fresh for each test over a fake
// platform (the local screen, the caller's line, the console, the session layer), and a session
// set up the way InitDoor leaves it, either for a caller on COM1 of the fake line or for the
// sysop alone at the keyboard. The kit's operations are at hand under their own names.
//
//   class MyTest : public dex::testing::KitTest {};
//   TEST_F(MyTest, Something) {
//     StartRemoteSession();                 // or StartLocalSession(), or with SessionOptions
//     platform().CallerSends("Y");
//     EXPECT_EQ(RunToEnd([&] { ... }), 0);  // 0 = ended through ReturnToBoard / LostCarrier
//     EXPECT_EQ(TakeReceived(), "...");
//   }
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/key.h"
#include "kit/session.h"
#include "kit/show_file.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screens.h"

namespace dex {

// How gtest shows a key in a failed comparison.
inline void PrintTo(const Key& key, std::ostream* out) {
  switch (key.kind()) {
    case Key::Kind::kNone:
      *out << "Key::None()";
      return;
    case Key::Kind::kChar:
      *out << "Key::Char(" << key.Char() << ")";
      return;
    case Key::Kind::kCallerKey:
      *out << "Key::Caller(" << static_cast<int>(key.caller()) << ")";
      return;
    case Key::Kind::kLocalKey:
      *out << "Key::Local(" << key.localCode() << ")";
      return;
    case Key::Kind::kSysopEvent:
      *out << "Key::Event(" << static_cast<int>(key.event()) << ")";
      return;
  }
}

}  // namespace dex

namespace dex::testing {

// BIOS key words of the sysop's keys.
inline int SysopKey(int code) {
  return BiosWordOfExtended(code);
}

// What the session holds once start-up has read the drop files.
struct SessionOptions {
  int16_t node = 1;
  int32_t connectSpeed = 2400;
  int32_t portSpeed = 2400;
  int16_t timeLimit = 60;
  int16_t graphics = 1;
  int16_t pageLength = 23;
  int16_t securityLevel = 10;
  std::string userName = "JOHN CALLER";
  std::string sysopName = "THE SYSOP";
  std::string boardName = "TEST BOARD";
};

// The fixed texts start-up builds into the session.
inline void FillFixedTexts(DoorSessionRecord& s) {
  s.crlf = "\r\n";
  s.warningText = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
  s.expiredText = "\r\n\r\nYour Time Has Expired!\r\n";
  s.clearSequence = "\x1b[2J";
}

// The objects of one session, as main makes them, over a fake platform (or one made from it
// that a test needs, e.g. with a signal that the fake never gives).
struct KitObjects {
  KitObjects() : KitObjects(std::make_unique<FakePlatform>()) {}
  explicit KitObjects(std::unique_ptr<FakePlatform> fake) : ownPlatform(std::move(fake)) {}

  std::unique_ptr<FakePlatform> ownPlatform;
  FakePlatform& platform{*ownPlatform};
  ScreenModel screen;
  SerialPort line{platform};
  Console console{platform, line, screen};
  Session session{console};
};

class KitTest : public ::testing::Test {
 protected:
  KitTest() : KitTest(std::make_unique<FakePlatform>()) {}
  // The same over a platform of the test's own.
  explicit KitTest(std::unique_ptr<FakePlatform> platform)
      : kit_(std::make_unique<KitObjects>(std::move(platform))),
        DoorSession(kit_->console.DoorSession) {}

  FakePlatform& platform() { return kit_->platform; }
  ScreenModel& screen() { return kit_->screen; }
  SerialPort& line() { return kit_->line; }
  Console& console() { return kit_->console; }
  Session& session() { return kit_->session; }

  // A caller on COM1 of the fake line, as InitDoor leaves it (the status line is not drawn;
  // call ShowStatusLine(0) when a test needs it). Each start begins with a fresh line, console
  // and session layer (FreshKit), so the cases of a table start alike.
  void StartRemoteSession(const SessionOptions& options = {}) {
    FreshKit();
    FillSession(options);
    DoorSession.comPort = 1;
    ASSERT_NO_THROW(line().ComOpen(0, DoorSession.portSpeed, 0, 0));
    ASSERT_NO_THROW(line().ComSetLine(0, 8));
    DoorSession.local = 0;
  }

  // The sysop alone at the keyboard: nothing goes to the port (never opened).
  void StartLocalSession(const SessionOptions& options = {}) {
    FreshKit();
    FillSession(options);
    DoorSession.comPort = 0;
  }

  // The line, the console and the session layer made anew where they are, as a new door process
  // has them: no line open, an empty session record, no credit period, the status clock not
  // started, no chat state. The platform and the local screen stay. Everything that refers to
  // them (DoorSession, the door's objects over session()) refers to the new ones.
  void FreshKit() {
    KitObjects& k = *kit_;
    k.session.~Session();
    k.console.~Console();
    k.line.~SerialPort();
    new (&k.line) SerialPort(k.platform);
    new (&k.console) Console(k.platform, k.line, k.screen);
    new (&k.session) Session(k.console);
  }

  // Runs f; the exit status when it ended the session, -1 when it returned. The end's log line
  // is kept (LastLogLine).
  int RunToEnd(const std::function<void()>& f) {
    try {
      f();
    } catch (const SessionEnd& end) {
      lastLogLine_ = end.logLine;
      return end.status;
    }
    return -1;
  }
  const std::string& LastLogLine() const { return lastLogLine_; }

  // What the caller received since the previous call.
  std::string TakeReceived() {
    std::string all = platform().CallerReceived();
    std::string fresh = all.substr(std::min(taken_, all.size()));
    taken_ = all.size();
    return fresh;
  }

  // Text of a local screen row, trailing blanks removed.
  std::string Row(int row) { return screen().RowText(row); }

  // ---- the kit's operations, as the door calls them ----
  void ConsoleWrite(std::string_view text) { session().ConsoleWrite(text); }
  void PrintColour(std::string_view sequence) { session().PrintColour(sequence); }
  void PrintText(std::string_view text, int beep, int newline) {
    session().PrintText(text, beep, newline);
  }
  void NewLines(int count) { session().NewLines(count); }
  void Backspace(int count) { session().Backspace(count); }
  void ClearScreen() { session().ClearScreen(); }
  Key GetKey() { return session().GetKey(); }
  Key AwaitKey(InactivityCheck check = InactivityCheck::kNone,
               const std::function<bool(const Key&)>& accept = {}) {
    return session().AwaitKey(check, accept);
  }
  void MoreCheck() { session().MoreCheck(); }
  void PressAnyKey() { session().PressAnyKey(); }
  void LineInput(std::string& field) { session().LineInput(field); }
  void CheckInactivity() { session().CheckInactivity(); }
  void CheckTimeLeft() { console().CheckTimeLeft(); }
  void TimeCredit(int mode) { console().TimeCredit(mode); }
  void ShowStatusLine(int page) { console().ShowStatusLine(page); }
  void UpdateStatusClock() { console().UpdateStatusClock(); }
  int32_t SecondsNow() { return console().SecondsNow(); }
  std::string ClockText() { return console().ClockText(); }
  void WaitSeconds(int seconds) { console().WaitSeconds(seconds); }
  void PollWait(int millis = 1000) { console().PollWait(millis); }
  [[noreturn]] void ReturnToBoard() { console().ReturnToBoard(); }
  [[noreturn]] void LostCarrier() { console().LostCarrier(); }
  void ShowFile(const std::string& name) { ::dex::ShowFile(session(), name); }

 private:
  // Fills the session like start-up: the clock started, the texts built.
  void FillSession(const SessionOptions& options) {
    DoorSession = DoorSessionRecord{};
    DoorSession.local = 1;
    FillFixedTexts(DoorSession);
    DoorSession.node = options.node;
    DoorSession.connectSpeed = options.connectSpeed;
    DoorSession.portSpeed = options.portSpeed;
    DoorSession.timeLimit = options.timeLimit;
    DoorSession.graphics = options.graphics;
    DoorSession.pageLength = options.pageLength;
    DoorSession.securityLevel = options.securityLevel;
    DoorSession.userName = options.userName;
    DoorSession.sysopName = options.sysopName;
    DoorSession.boardName = options.boardName;
    DoorSession.doorStart = DoorSession.now = SecondsNow();
    DoorSession.lastActivity = DoorSession.now;
    DoorSession.startClock = DoorSession.currentClock = ClockText();
  }

  std::unique_ptr<KitObjects> kit_;
  std::size_t taken_ = 0;
  std::string lastLogLine_;

 protected:
  DoorSessionRecord& DoorSession;  // the console's
};

}  // namespace dex::testing
