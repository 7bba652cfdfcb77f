#include "kit/session_clock.h"

#include <algorithm>
#include <cstdio>

#include "drivers/com.h"
#include "drivers/platform.h"

namespace dex {

int32_t SecondsNow() {
  return static_cast<int32_t>(GetPlatform().MonotonicMillis() / 1000);
}

std::string ClockText() {
  LocalTime t = GetPlatform().LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

namespace {

void WaitFor(int seconds, bool endOnStop) {
  ComFlush();  // the caller has everything before the door waits
  Platform& platform = GetPlatform();
  const int64_t start = SecondsNow();
  // One sleep to the moment the seconds clock has moved on far enough (a signal may end it
  // early: then again for what is left).
  const int64_t due = (start + seconds) * 1000;
  while (SecondsNow() - start < seconds) {
    if (endOnStop && (platform.TerminateSignalled() || platform.HangupSignalled())) return;
    platform.Sleep(static_cast<int>(std::max<int64_t>(due - platform.MonotonicMillis(), 1)));
  }
}

}  // namespace

void WaitSeconds(int seconds) {
  WaitFor(seconds, false);
}

void WaitSecondsUnlessStopped(int seconds) {
  WaitFor(seconds, true);
}

}  // namespace dex
