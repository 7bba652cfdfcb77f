#include "kit/guards.h"

#include <cstdint>

#include "base/colours.h"
#include "base/text.h"
#include "kit/leave.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"

namespace dex {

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
    if (KitState.creditDepth++ == 0) KitState.creditStart = SecondsNow();
    return;
  }
  if (KitState.creditDepth > 1) {  // the outer period goes on
    --KitState.creditDepth;
    return;
  }
  if (KitState.creditDepth == 1) {
    KitState.creditDepth = 0;
    double minutes =
        static_cast<double>(static_cast<int64_t>(SecondsNow()) - KitState.creditStart) / 60.0;
    DoorSession.timeAdjust = RoundToInt16(DoorSession.timeAdjust + minutes);
  }
  CheckTimeLeft();
}

}  // namespace dex
