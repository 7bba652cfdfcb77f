// The kit's two ways out of a session; both end it and never return.
#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/screen.h"
#include "kit/console.h"

namespace dex {

void Console::ReturnToBoard() {
  const auto& s = DoorSession;
  PrintColour(kBrightYellow);
  ConsoleWrite(s.crlf + s.crlf + "Returning to " + s.boardName + "." + s.crlf);
  WaitSeconds(1);                      // lets the last bytes leave
  if (s.local == 0) line_.ComClose();  // the modem keeps the call: the board takes the caller back
  screen_.CursorSet(0);
  throw SessionEnd{0, {}};
}

void Console::LostCarrier() {
  line_.ComClose();
  DoorSession.local = 1;  // nothing more goes to the port
  ConsoleWrite("\r\n\r\nLost Carrier!\r\n\r\n");
  throw SessionEnd{0, {}};
}

}  // namespace dex
