// Session guards: the time limit with its warning, inactivity, and the time credit for the
// sysop's chat and shell. They run whenever the kit polls for input.
#pragma once

#include <cstdint>

namespace dex {

void CheckTimeLeft();
void CheckTimeLeft(int32_t now);  // the same at a given seconds-clock value
void CheckInactivity();
void TimeCredit(int mode);  // 1 starts an uncharged period; else ends it

// When the guards act next, on the monotonic millisecond clock, for the waits to sleep until:
// the time check's warning or the end of the time (none during chat), and the end of the
// inactivity guard's 240 seconds. -1 for none.
int64_t TimeLimitDueMillis();
int64_t InactivityDueMillis();

}  // namespace dex
