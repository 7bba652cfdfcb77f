// The kit's two ways out of a session; both end it and never return.
#include <algorithm>

#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"

namespace dex {

void Console::ReturnToBoard() {
  const auto& s = DoorSession;
  PrintColour(kBrightYellow);
  ConsoleWrite(s.crlf + s.crlf + "Returning to " + s.boardName + "." + s.crlf);
  if (s.local == 0) {
    AwaitLineDrained();  // the goodbye reaches the caller
    line_.ComClose();    // the modem keeps the call: the board takes the caller back
  }
  screen_.CursorSet(0);
  throw SessionEnd{0, {}};
}

void Console::AwaitLineDrained() {
  if (!line_.ComFlush()) LostCarrier();
  const int64_t start = clock_.Millis();
  while (line_.ComUnsentBytes() > 0 && line_.ComCarrierPresent()) {
    const int64_t waited = clock_.Millis() - start;
    if (waited >= kDrainMillis) return;
    platform_.Sleep(static_cast<int>(std::min<int64_t>(kDrainLookMillis, kDrainMillis - waited)));
  }
}

void Console::LostCarrier() {
  line_.ComClose();
  DoorSession.local = 1;  // nothing more goes to the port
  ConsoleWrite("\r\n\r\nLost Carrier!\r\n\r\n");
  throw SessionEnd{0, {}};
}

}  // namespace dex
