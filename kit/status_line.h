// The sysop's two status rows (23 and 24) of the local screen; never sent to the caller.
#pragma once

namespace dex {

void ShowStatusLine(int page);  // 0 main page, 2 key legend, 4 caller details
void UpdateStatusClock();

}  // namespace dex
