// The sysop's two status rows (23 and 24) of the local screen; never sent to the caller.
#pragma once

#include <cstdint>

namespace dex {

void ShowStatusLine(int page);  // 0 main page, 2 key legend, 4 caller details
void UpdateStatusClock();
void UpdateStatusClock(int32_t now);  // the same at a given seconds-clock value
// When the clock of the main page is rewritten next (monotonic milliseconds), or -1 while it is
// not running.
int64_t StatusClockDueMillis();

}  // namespace dex
