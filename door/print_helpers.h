// The small screen operations that the main menu, the browser and the searches share.
#pragma once

#include <string>

namespace dex {

// INT((80 - length) / 2) spaces, then the text, in the current colour; newline, no bell.
void PrintCentered(const std::string& text);
// Centred as PrintCentered, without newline; rings the bell when BeepersOn.
void PromptCentered(const std::string& text);
// A menu line: leadingSpaces blanks, then the text; newline, no bell.
void PrintItem(int leadingSpaces, const std::string& text);
// A blank line, "(Press any Key to Continue)" in bright blue, then waits for any key.
void PauseForKey();
// 79 single-line box characters in bright white, newline.
void PrintRule();

}  // namespace dex
