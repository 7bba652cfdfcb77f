// The small screen operations that the main menu, the browser and the searches share.
#include "door/print_helpers.h"

#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "door/door_state.h"
#include "kit/console.h"

namespace dex {

void PrintCentered(const std::string& text) {
  PrintText(Centred(text), 0, 1);
}

void PromptCentered(const std::string& text) {
  PrintText(Centred(text), Door.BeepersOn, 0);
}

void PrintItem(int leadingSpaces, const std::string& text) {
  PrintText(Blanks(leadingSpaces) + text, 0, 1);
}

void PauseForKey() {
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintText(Blanks(26) + "(Press any Key to Continue)", Door.BeepersOn, 1);
  AwaitKey();
}

void PrintRule() {
  PrintColour(kBrightWhite);
  PrintText(std::string(kRuleWidth, '\xC4'), 0, 1);
}

}  // namespace dex
