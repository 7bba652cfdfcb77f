/*
 * Puts the door's text on the local screen and, in a remote session, on the caller's line too;
 * colour is dropped while graphics is off, and counted line breaks drive the page stop.
 */
#include "kit/output.h"

#include <string>

#include "drivers/output_sink.h"
#include "drivers/screen.h"
#include "kit/session.h"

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
  if (beep == 1 && DoorSession.local == 0) SinkToCaller("\a");
}

void NewLines(int count) {
  int done = 0;
  do {
    ConsoleWrite(DoorSession.crlf);
    // The page stop may break a line itself (MoreCheck does after N), so this call can nest; done
    // is local, which keeps the counts apart.
    if (KitState.pageStop != nullptr) KitState.pageStop();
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
    SinkToCaller(DoorSession.clearSequence);
  } else {
    SinkToCaller("\f");  // form feed
  }
}

}  // namespace dex
