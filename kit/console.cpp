#include "kit/console.h"

#include <cstdint>

#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/guards.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "kit/status_line.h"
#include "kit/sysop.h"

namespace dex {

namespace {

int UpperCased(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

}  // namespace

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
    return DoorSession.chatActive == 1 ? c : UpperCased(c);
  }

  if (KeyPeek() == 0) return 0;
  int k = KeyRead();
  switch (k) {
    case 27:
      return 27;
    case kKeyF5:
      DosShell();
      return 13;
    case kKeyF8:
      Twit();
    case kKeyF10:
      if (DoorSession.chatActive != 0) return 0;
      SysopChat();
      return 13;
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
      return DoorSession.chatActive == 0 ? UpperCased(k) : k;
  }
}

std::string TrimField(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.back() == '\0') out.back() = ' ';
  std::size_t end = out.find_last_not_of(' ');
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}

void PollWait() {
  Platform& platform = GetPlatform();
  if (DoorSession.local == 0 && !ComCarrierPresent()) LostCarrier();
  if (platform.TerminateSignalled()) ReturnToBoard();
  platform.WaitForInput(ComDevice(), 1000);
}

}  // namespace dex
