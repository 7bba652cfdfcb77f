#include "kit/session_clock.h"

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

void WaitSeconds(int seconds) {
  ComFlush();  // the caller has everything before the door waits
  const int64_t start = SecondsNow();
  while (SecondsNow() - start < seconds)
    GetPlatform().Sleep(100);
}

}  // namespace dex
