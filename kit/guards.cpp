#include "kit/guards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/text.h"
#include "kit/door_session.h"
#include "kit/session_clock.h"

namespace dex {

// The minutes left at seconds-clock value `now`.
int16_t Guards::MinutesLeftAt(int64_t now) const {
  const auto& s = session_;
  double elapsedMinutes = static_cast<double>(now - s.doorStart) / 60.0;
  return RoundToInt16((s.timeAdjust + s.timeLimit) - elapsedMinutes);
}

Guards::TimeCheck Guards::CheckTimeLeft(int32_t now) {
  auto& s = session_;
  if (s.chatActive == 1) return TimeCheck::kNothing;
  if (s.local == 0 && s.warnState == 0) s.warnState = 1;
  s.now = now;
  // Polled once a record in a scan: within the same second, with nothing else changed, the
  // minutes left are the ones worked out last.
  auto& known = minutesLeftFor_;
  if (known.now != now || known.timeAdjust != s.timeAdjust || known.timeLimit != s.timeLimit ||
      known.doorStart != s.doorStart) {
    known = {now, s.timeAdjust, s.timeLimit, s.doorStart};
    s.minutesLeft = MinutesLeftAt(s.now);
  }
  if (s.minutesLeft <= 0) return TimeCheck::kExpired;
  if (s.minutesLeft <= 5 && s.warnState == 1) {
    s.warnState = 2;
    return TimeCheck::kWarning;
  }
  return TimeCheck::kNothing;
}

bool Guards::Inactive(int32_t now) const {
  return static_cast<int64_t>(now) - session_.lastActivity > 240;
}

void Guards::BeginCredit() {
  if (creditDepth_++ == 0) creditStart_ = clock_.SecondsNow();
}

void Guards::EndCredit() {
  if (creditDepth_ > 1) {  // the outer period goes on
    --creditDepth_;
    return;
  }
  if (creditDepth_ == 1) {
    creditDepth_ = 0;
    double minutes =
        static_cast<double>(static_cast<int64_t>(clock_.SecondsNow()) - creditStart_) / 60.0;
    session_.timeAdjust = RoundToInt16(session_.timeAdjust + minutes);
  }
}

int64_t Guards::TimeLimitDueMillis() const {
  const auto& s = session_;
  if (s.chatActive == 1) return -1;
  // The warning comes first while it is armed (a remote session arms it at its first check).
  const bool warningToCome = s.warnState == 1 || (s.warnState == 0 && s.local == 0);
  return SecondReaching(warningToCome ? 5 : 0) * 1000;
}

int64_t Guards::SecondReaching(int limit) const {
  const auto& s = session_;
  // The minutes left only fall as the clock runs; the first second at which they reach the
  // limit lies within a few seconds of where the straight line says, and the same rounding as
  // the check's own decides which one it is.
  const int64_t now = clock_.SecondsNow();
  const double reachedAt = s.doorStart + 60.0 * (s.timeAdjust + s.timeLimit - limit - 0.5);
  int64_t second = std::max(now, static_cast<int64_t>(std::floor(reachedAt)) - 2);
  while (MinutesLeftAt(second) > limit)
    ++second;
  return second;
}

int64_t Guards::ExpiryDueMillis() {
  const auto& s = session_;
  if (s.chatActive == 1) return -1;
  ExpiryInputs& e = expiry_;
  if (!e.valid || e.timeAdjust != s.timeAdjust || e.timeLimit != s.timeLimit ||
      e.doorStart != s.doorStart) {
    // The moment does not move with the clock: worked out anew only when the time changes.
    const int64_t now = clock_.SecondsNow();
    const double reachedAt = s.doorStart + 60.0 * (s.timeAdjust + s.timeLimit - 0.5);
    int64_t second = static_cast<int64_t>(std::floor(reachedAt)) - 2;
    if (second < now - 2) second = now - 2;
    while (MinutesLeftAt(second) > 0)
      ++second;
    e = {s.timeAdjust, s.timeLimit, s.doorStart, true, second * 1000};
  }
  return e.millis;
}

int64_t Guards::InactivityDueMillis() const {
  return (static_cast<int64_t>(session_.lastActivity) + 241) * 1000;
}

}  // namespace dex
