// The sysop's function keys, served wherever the door polls GetKey, and the throw-back (F8).
#include <cstdint>
#include <optional>

#include "base/colours.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "kit/session.h"

namespace dex {

void Session::Twit() {
  PrintColour(kBrightRed);
  PrintText(DoorSession.crlf + DoorSession.crlf + "Returning You To The BBS", 1, 1);
  console.WaitSeconds(2);
  console.ReturnToBoard();
}

std::optional<Key> Session::ServeSysopKey(int key) {
  switch (key) {
    case kKeyF5:
      if (!console.platform().ShellEnabled()) {
        // A shell only where the sysop has said the local terminal is theirs: a BBS that starts
        // the door on a pty gives a caller what looks like one.
        console.statusLine().ShowSysopNote(
            " The sysop's shell (F5) is off: this terminal may be a caller's.",
            " Set DIALDEX_SHELL=on where it is yours.      [Home] = the status line again");
        return Key::None();
      }
      DosShell();
      return Key::Event(SysopEvent::kShellEnded);
    case kKeyF8:
      Twit();
    case kKeyF10:
      if (DoorSession.chatActive != 0) return Key::None();
      SysopChat();
      return Key::Event(SysopEvent::kChatEnded);
    case kKeyHome:
      console.ShowStatusLine(0);
      return Key::Event(SysopEvent::kStatusPageChanged);
    case kKeyEnd:
      console.ShowStatusLine(2);
      return Key::Event(SysopEvent::kStatusPageChanged);
    case kKeyPgDn:
      console.ShowStatusLine(4);
      return Key::Event(SysopEvent::kStatusPageChanged);
    case kKeyUp:
      DoorSession.timeAdjust = static_cast<int16_t>(DoorSession.timeAdjust + 5);
      return Key::Event(SysopEvent::kTimeChanged);
    case kKeyDown:
      DoorSession.timeAdjust = static_cast<int16_t>(DoorSession.timeAdjust - 5);
      return Key::Event(SysopEvent::kTimeChanged);
    default:
      return std::nullopt;  // Esc, Ctrl-F10 and every other key are the door's
  }
}

}  // namespace dex
