// The small screen operations that the main menu, the browser and the searches share.
#include "door/print_helpers.h"

#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "door/door_state.h"
#include "kit/console.h"

namespace dex {

namespace {

int WaitForAnyKey() {
  int key;
  while ((key = GetKey()) == 0)
    PollWait();
  return key;
}

}  // namespace

void PrintCentered(const std::string& text) {
  PrintText(Centred(text), 0, 1);
}

void PromptCentered(const std::string& text) {
  PrintText(Centred(text), Door.BeepersOn, 0);
}

void PauseForKey() {
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintText(Blanks(26) + "(Press any Key to Continue)", Door.BeepersOn, 1);
  WaitForAnyKey();
}

void PrintRule() {
  PrintColour(kBrightWhite);
  PrintText(std::string(kRuleWidth, '\xC4'), 0, 1);
}

}  // namespace dex
