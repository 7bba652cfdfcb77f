// The small screen operations that the main menu, the browser and the searches share.
#include "door/print_helpers.h"

#include <string>

#include "door/door_state.h"
#include "kit/console.h"

namespace dex {

namespace {

constexpr const char* kBrightWhite = "\x1b[0;1;37m";
constexpr const char* kBrightBlue = "\x1b[0;1;34m";

// INT((80 - length) / 2) spaces in front of the text.
std::string Centered(const std::string& text) {
  const std::size_t pad = text.size() < 80 ? (80 - text.size()) / 2 : 0;
  return std::string(pad, ' ') + text;
}

int WaitForAnyKey() {
  int key;
  while ((key = GetKey()) == 0)
    PollWait();
  return key;
}

}  // namespace

void PrintCentered(const std::string& text) {
  PrintText(Centered(text), 0, 1);
}

void PromptCentered(const std::string& text) {
  PrintText(Centered(text), BeepersOn, 0);
}

void PauseForKey() {
  NewLines(1);
  PrintColour(kBrightBlue);
  PrintText(std::string(26, ' ') + "(Press any Key to Continue)", BeepersOn, 1);
  WaitForAnyKey();
}

void PrintRule() {
  PrintColour(kBrightWhite);
  PrintText(std::string(79, '\xC4'), 0, 1);
}

}  // namespace dex
