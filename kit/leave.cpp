// The sysop's throw-back (F8) and the door's one orderly exit.
#include "base/colours.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/guards.h"
#include "kit/session.h"
#include "kit/sysop.h"

namespace dex {

void Twit() {
  PrintColour(kBrightRed);
  PrintText(DoorSession.crlf + DoorSession.crlf + "Returning You To The BBS", 1, 1);
  WaitSeconds(2);
  ReturnToBoard();
}

void ReturnToBoard() {
  const auto& s = DoorSession;
  PrintColour(kBrightYellow);
  ConsoleWrite(s.crlf + s.crlf + "Returning to " + s.boardName + "." + s.crlf);
  WaitSeconds(1);                // lets the last bytes leave
  if (s.local == 0) ComClose();  // the modem keeps the call: the board takes the caller back
  CursorSet(0);
  EndProgram(0);
}

}  // namespace dex
