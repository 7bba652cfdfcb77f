// The session's clocks: the seconds clock that every limit is measured with and the local time
// of day that the status line shows.
#pragma once

#include <cstdint>
#include <string>

namespace dex {

class Platform;

class SessionClock {
 public:
  explicit SessionClock(Platform& platform) : platform_(platform) {}
  // Seconds from a monotonic clock (a clock set back or a DST change moves nothing).
  int32_t SecondsNow() const;
  // The same clock in milliseconds, for the waits.
  int64_t Millis() const;
  // "HH:MM" of the local time of day.
  std::string ClockText() const;

 private:
  Platform& platform_;
};

}  // namespace dex
