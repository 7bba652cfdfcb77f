// The door's console output: every character the door shows passes here on its way to the
// output sink (the local screen and the caller's line).
#pragma once

#include <string_view>

namespace dex {

// Writes text on the local screen's window and, unless DoorSession.local is set (read at every
// call), sends the same bytes to the caller, even when empty.
void ConsoleWrite(std::string_view text);
void PrintColour(std::string_view sequence);  // nothing at all while graphics is off
void PrintText(std::string_view text, int beep, int newline);
// At least one line break; after each one the page stop (KitState.pageStop) runs, which makes
// every counted line break a page-stop point and a point where the sysop's keys are served.
void NewLines(int count);
void Backspace(int count);
void ClearScreen();

}  // namespace dex
