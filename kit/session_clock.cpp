#include "kit/session_clock.h"

#include <cstdio>

#include "drivers/platform.h"

namespace dex {

int32_t SessionClock::SecondsNow() const {
  return static_cast<int32_t>(platform_.MonotonicMillis() / 1000);
}

int64_t SessionClock::Millis() const {
  return platform_.MonotonicMillis();
}

std::string SessionClock::ClockText() const {
  LocalTime t = platform_.LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace dex
