// Door console: colour, text, counted line breaks, erasing, clearing, and GetKey, which merges
// the caller's keystrokes with the local keyboard and serves the sysop's function keys.
#pragma once

#include <string>
#include <string_view>

#include "kit/input.h"

namespace dex {

// Writes text on the local screen's window and, unless DoorSession.local is set (read at every
// call), sends the same bytes to the caller, even when empty.
void ConsoleWrite(std::string_view text);
void PrintColour(std::string_view sequence);  // nothing at all while graphics is off
void PrintText(std::string_view text, int beep, int newline);
void NewLines(int count);  // at least one line break; each one a page-stop point
void Backspace(int count);
void ClearScreen();
// Non-blocking poll: 0 nothing; 1-255 a character (upper-cased outside chat); 27 local Esc;
// 13 after shell or chat; -2 after a status page change; 256 + scan for other local keys.
int GetKey();

// The wait between two polls that found nothing: notices a caller who hung up (LostCarrier)
// and waits in poll() on the line and keyboard for at most a second. AwaitKey and AwaitInput
// (kit/input.h) call it after each poll that found nothing.
void PollWait();

}  // namespace dex
