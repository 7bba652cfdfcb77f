#include "kit/console.h"

#include <cstdint>

#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/keys.h"
#include "drivers/output_sink.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/guards.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "kit/status_line.h"
#include "kit/sysop.h"

namespace dex {

void ConsoleWrite(std::string_view text) {
  SinkWrite(text, DoorSession.local == 0);
}

void PrintColour(std::string_view sequence) {
  if (DoorSession.graphics == 1) ConsoleWrite(sequence);
}

void PrintText(std::string_view text, int beep, int newline) {
  ConsoleWrite(text);
  if (newline == 1) NewLines(1);
  // The bell is for the caller's terminal only, after the line break.
  if (beep == 1 && DoorSession.local == 0) ComSendByte(7);
}

void NewLines(int count) {
  int done = 0;
  do {
    ConsoleWrite(DoorSession.crlf);
    MoreCheck();
  } while (++done < count);
}

void Backspace(int count) {
  std::string erase;
  int n = count < 1 ? 1 : count;
  erase.reserve(static_cast<std::size_t>(n) * 3);
  for (int i = 0; i < n; ++i)
    erase += "\b \b";
  ConsoleWrite(erase);
}

void ClearScreen() {
  ScreenClearWindow();  // the status rows stay
  if (DoorSession.local != 0) return;
  if (DoorSession.graphics == 1) {
    ComSendString(DoorSession.clearSequence);
  } else {
    ComSendByte(12);
  }
}

int GetKey() {
  UpdateStatusClock();
  CheckTimeLeft();
  // A request to end is seen at every poll, so output that waits for no key (a non-stop run,
  // a scan) ends too, not only a door that waits.
  if (GetPlatform().TerminateSignalled()) ReturnToBoard();

  // The caller first; the local keyboard waits for the next call.
  if (DoorSession.local == 0 && ComInputEmpty() == 0) {
    int c = ComReadByte();
    if (c <= 0) return 0;
    return DoorSession.chatActive == 1 ? c : UpperAscii(c);
  }

  if (KeyPeek() == 0) return 0;
  int k = KeyRead();
  switch (k) {
    case kKeyEscape:
      return kKeyEscape;
    case kKeyF5:
      DosShell();
      return kKeyEnter;
    case kKeyF8:
      Twit();
    case kKeyF10:
      if (DoorSession.chatActive != 0) return 0;
      SysopChat();
      return kKeyEnter;
    case kKeyCtrlF10:
      return kKeyCtrlF10;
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
      return DoorSession.chatActive == 0 ? UpperAscii(k) : k;
  }
}

void PollWait() {
  Platform& platform = GetPlatform();
  if (DoorSession.local == 0 && !ComCarrierPresent()) LostCarrier();
  if (platform.TerminateSignalled()) ReturnToBoard();
  platform.WaitForInput(ComDevice(), 1000);
}

}  // namespace dex
