// The sysop's function keys, served wherever the door polls GetKey, and the throw-back (F8).
#include <cstdint>
#include <optional>

#include "base/colours.h"
#include "drivers/keys.h"
#include "kit/leave.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/status_line.h"
#include "kit/sysop.h"

namespace dex {

void Twit() {
  PrintColour(kBrightRed);
  PrintText(DoorSession.crlf + DoorSession.crlf + "Returning You To The BBS", 1, 1);
  WaitSeconds(2);
  ReturnToBoard();
}

std::optional<int> ServeSysopKey(int key) {
  switch (key) {
    case kKeyF5:
      DosShell();
      return kKeyEnter;
    case kKeyF8:
      Twit();
    case kKeyF10:
      if (DoorSession.chatActive != 0) return 0;
      SysopChat();
      return kKeyEnter;
    case kKeyHome:
      ShowStatusLine(0);
      return -2;
    case kKeyEnd:
      ShowStatusLine(2);
      return -2;
    case kKeyPgDn:
      ShowStatusLine(4);
      return -2;
    case kKeyUp:
      DoorSession.timeAdjust = static_cast<int16_t>(DoorSession.timeAdjust + 5);
      return 0;
    case kKeyDown:
      DoorSession.timeAdjust = static_cast<int16_t>(DoorSession.timeAdjust - 5);
      return 0;
    default:
      return std::nullopt;  // Esc, Ctrl-F10 and every other key are the door's
  }
}

}  // namespace dex
