// Test fixture for the door kit: a fresh fake platform, fresh kit state, and a session set
// up the way InitDoor leaves it, either for a caller on COM1 of the fake line or for the sysop
// alone at the keyboard.
//
//   class MyTest : public dex::testing::KitTest {};
//   TEST_F(MyTest, Something) {
//     StartRemoteSession();                 // or StartLocalSession(), or with SessionOptions
//     platform().CallerSends("Y");
//     EXPECT_EQ(RunToEnd([] { ... }), 0);  // 0 = ended through ReturnToBoard / LostCarrier
//     EXPECT_EQ(TakeReceived(), "...");
//   }
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/leave.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/startup.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screens.h"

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
inline void FillFixedTexts() {
  DoorSession.crlf = "\r\n";
  DoorSession.warningText = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
  DoorSession.expiredText = "\r\n\r\nYour Time Has Expired!\r\n";
  DoorSession.clearSequence = "\x1b[2J";
}

// The session and the kit's own state as at the start of the process.
inline void FreshKitState() {
  DoorSession = DoorSessionRecord{};
  KitState = KitStateRecord{};
}

// Installs a FakePlatform and fresh kit and driver state on creation and on destruction.
class KitScope {
 public:
  KitScope() : scope_(std::make_unique<FakePlatformScope>()) { FreshKitState(); }
  ~KitScope() {
    FreshKitState();
    scope_.reset();
  }
  KitScope(const KitScope&) = delete;
  KitScope& operator=(const KitScope&) = delete;
  FakePlatform& platform() { return scope_->platform(); }

 private:
  std::unique_ptr<FakePlatformScope> scope_;
};

// Fills the session like start-up: the kit connected, the clock started, the texts built.
inline void FillSession(const SessionOptions& options) {
  FreshKitState();
  ConnectKit();
  DoorSession.local = 1;
  FillFixedTexts();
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

class KitTest : public ::testing::Test {
 protected:
  FakePlatform& platform() { return kit_.platform(); }

  // A caller on COM1 of the fake line, as InitDoor leaves it (the status line is not drawn;
  // call ShowStatusLine(0) when a test needs it).
  void StartRemoteSession(const SessionOptions& options = {}) {
    ComReset();
    FillSession(options);
    DoorSession.comPort = 1;
    ASSERT_EQ(ComOpen(0, DoorSession.portSpeed, 0, 0), 0);
    ASSERT_EQ(ComSetLine(0, 8), 0);
    DoorSession.local = 0;
  }

  // The sysop alone at the keyboard: nothing goes to the port (never opened).
  void StartLocalSession(const SessionOptions& options = {}) {
    ComReset();
    FillSession(options);
    DoorSession.comPort = 0;
  }

  // Runs f; the exit status when it ended the program, -1 when it returned.
  static int RunToEnd(const std::function<void()>& f) {
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return -1;
  }

  // What the caller received since the previous call.
  std::string TakeReceived() {
    std::string all = platform().CallerReceived();
    std::string fresh = all.substr(std::min(taken_, all.size()));
    taken_ = all.size();
    return fresh;
  }

  // Text of a local screen row, trailing blanks removed.
  static std::string Row(int row) { return LocalScreen().RowText(row); }

 private:
  KitScope kit_;
  std::size_t taken_ = 0;
};

}  // namespace dex::testing
