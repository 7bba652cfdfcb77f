// Session guards: the seconds clock, the time limit, inactivity, time credit, timed waits and
// the carrier-loss exit.
#pragma once

#include <cstdint>
#include <string>

namespace dex {

// Seconds from a monotonic clock (a clock set back or a DST change moves nothing).
int32_t SecondsNow();
// "HH:MM" of the local time of day.
std::string ClockText();
void CheckTimeLeft();
void CheckInactivity();
void TimeCredit(int mode);  // 1 starts an uncharged period; else ends it
void WaitSeconds(int seconds);
[[noreturn]] void LostCarrier();

}  // namespace dex
