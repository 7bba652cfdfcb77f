#include "kit/leave.h"

#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"

namespace dex {

void ReturnToBoard() {
  const auto& s = DoorSession;
  PrintColour(kBrightYellow);
  ConsoleWrite(s.crlf + s.crlf + "Returning to " + s.boardName + "." + s.crlf);
  WaitSeconds(1);                // lets the last bytes leave
  if (s.local == 0) ComClose();  // the modem keeps the call: the board takes the caller back
  CursorSet(0);
  EndProgram(0);
}

void LostCarrier() {
  ComClose();
  DoorSession.local = 1;  // nothing more goes to the port
  ConsoleWrite("\r\n\r\nLost Carrier!\r\n\r\n");
  EndProgram(0);
}

}  // namespace dex
