// Session guards: the time limit with its warning, inactivity, and the time credit for the
// sysop's chat and shell. They run whenever the kit polls for input.
#pragma once

namespace dex {

void CheckTimeLeft();
void CheckInactivity();
void TimeCredit(int mode);  // 1 starts an uncharged period; else ends it

}  // namespace dex
