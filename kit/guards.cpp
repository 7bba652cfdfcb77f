#include "kit/guards.h"

#include <cstdio>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/kit_state.h"
#include "kit/session.h"
#include "kit/sysop.h"

namespace dex {

namespace {

// Start of the uncharged period, and how many periods are open: a shell the sysop opens from
// inside a chat is part of the chat's period, so its minutes are credited once, not twice.
int32_t creditStart = 0;
int creditDepth = 0;

}  // namespace

namespace kit_state {
void ResetGuards() {
  creditStart = 0;
  creditDepth = 0;
}
}  // namespace kit_state

int32_t SecondsNow() {
  return static_cast<int32_t>(GetPlatform().MonotonicMillis() / 1000);
}

std::string ClockText() {
  LocalTime t = GetPlatform().LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

void CheckTimeLeft() {
  auto& s = DoorSession;
  if (s.chatActive == 1) return;
  if (s.local == 0 && s.warnState == 0) s.warnState = 1;
  s.now = SecondsNow();
  double elapsedMinutes = static_cast<double>(static_cast<int64_t>(s.now) - s.doorStart) / 60.0;
  s.minutesLeft = RoundToInt16((s.timeAdjust + s.timeLimit) - elapsedMinutes);
  if (s.minutesLeft <= 0) {
    PrintColour(kBrightRed);
    ConsoleWrite(s.expiredText);
    PrintColour(kBrightYellow);
    ReturnToBoard();
  }
  if (s.minutesLeft <= 5 && s.warnState == 1) {
    s.warnState = 2;
    ConsoleWrite(s.warningText);
  }
}

void CheckInactivity() {
  auto& s = DoorSession;
  s.now = SecondsNow();
  if (static_cast<int64_t>(s.now) - s.lastActivity > 240) {
    PrintColour(kBrightRed);
    PrintText("\r\n\r\nNo Response In 4 Minutes!", 1, 1);
    PrintColour(kBrightYellow);
    WaitSeconds(2);
    ReturnToBoard();
  }
  CheckTimeLeft();
}

void TimeCredit(int mode) {
  if (mode == 1) {
    if (creditDepth++ == 0) creditStart = SecondsNow();
    return;
  }
  if (creditDepth > 1) {  // the outer period goes on
    --creditDepth;
    return;
  }
  if (creditDepth == 1) {
    creditDepth = 0;
    double minutes = static_cast<double>(static_cast<int64_t>(SecondsNow()) - creditStart) / 60.0;
    DoorSession.timeAdjust = RoundToInt16(DoorSession.timeAdjust + minutes);
  }
  CheckTimeLeft();
}

void WaitSeconds(int seconds) {
  const int64_t start = SecondsNow();
  while (SecondsNow() - start < seconds)
    GetPlatform().Sleep(100);
}

void LostCarrier() {
  ComClose();
  DoorSession.local = 1;  // nothing more goes to the port
  ConsoleWrite("\r\n\r\nLost Carrier!\r\n\r\n");
  EndProgram(0);
}

}  // namespace dex
