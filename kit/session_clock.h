// The session's clocks: the seconds clock that every limit is measured with, the local time of
// day that the status line shows, and the kit's timed wait.
#pragma once

#include <cstdint>
#include <string>

namespace dex {

// Seconds from a monotonic clock (a clock set back or a DST change moves nothing).
int32_t SecondsNow();
// "HH:MM" of the local time of day.
std::string ClockText();
// Returns once the seconds clock has moved on by `seconds`; nothing else is polled meanwhile.
void WaitSeconds(int seconds);
// The same, cut short by a request to end or a hang-up: for start-up's failures, which leave
// nothing to close.
void WaitSecondsUnlessStopped(int seconds);

}  // namespace dex
