#include "kit/guards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/colours.h"
#include "base/text.h"
#include "kit/leave.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"

namespace dex {

namespace {

// The minutes left at seconds-clock value `now`.
int16_t MinutesLeftAt(int64_t now) {
  const auto& s = DoorSession;
  double elapsedMinutes = static_cast<double>(now - s.doorStart) / 60.0;
  return RoundToInt16((s.timeAdjust + s.timeLimit) - elapsedMinutes);
}

}  // namespace

void CheckTimeLeft() {
  CheckTimeLeft(SecondsNow());
}

void CheckTimeLeft(int32_t now) {
  auto& s = DoorSession;
  if (s.chatActive == 1) return;
  if (s.local == 0 && s.warnState == 0) s.warnState = 1;
  s.now = now;
  // Polled once a record in a scan: within the same second, with nothing else changed, the
  // minutes left are the ones worked out last.
  auto& known = KitState.minutesLeftFor;
  if (known.now != now || known.timeAdjust != s.timeAdjust || known.timeLimit != s.timeLimit ||
      known.doorStart != s.doorStart) {
    known = {now, s.timeAdjust, s.timeLimit, s.doorStart};
    s.minutesLeft = MinutesLeftAt(s.now);
  }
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

int64_t TimeLimitDueMillis() {
  const auto& s = DoorSession;
  if (s.chatActive == 1) return -1;
  // The warning comes first while it is armed (a remote session arms it at its first check).
  const bool warningToCome = s.warnState == 1 || (s.warnState == 0 && s.local == 0);
  const int limit = warningToCome ? 5 : 0;
  // The minutes left only fall as the clock runs; the first second at which they reach the
  // limit lies within a few seconds of where the straight line says, and the same rounding as
  // the check's own decides which one it is.
  const int64_t now = SecondsNow();
  const double reachedAt = s.doorStart + 60.0 * (s.timeAdjust + s.timeLimit - limit - 0.5);
  int64_t second = std::max(now, static_cast<int64_t>(std::floor(reachedAt)) - 2);
  while (MinutesLeftAt(second) > limit)
    ++second;
  return second * 1000;
}

int64_t InactivityDueMillis() {
  return (static_cast<int64_t>(DoorSession.lastActivity) + 241) * 1000;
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
