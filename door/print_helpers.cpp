// The small screen operations that the main menu, the browser and the searches share.
#include "door/print_helpers.h"

#include <string>

#include "base/colours.h"
#include "base/text.h"

namespace dex {

void DoorIo::PrintCentered(const std::string& text) {
  PrintText(Centred(text), 0, 1);
}

void DoorIo::PromptCentered(const std::string& text) {
  PrintText(Centred(text), BeepersOn, 0);
}

void DoorIo::PrintItem(int leadingSpaces, const std::string& text) {
  PrintText(Blanks(leadingSpaces) + text, 0, 1);
}

void DoorIo::PauseForKey() {
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintText(Blanks(26) + "(Press any Key to Continue)", BeepersOn, 1);
  AwaitKey();
}

void DoorIo::PrintRule() {
  PrintColour(kBrightWhite);
  PrintText(std::string(kRuleWidth, '\xC4'), 0, 1);
}

}  // namespace dex
