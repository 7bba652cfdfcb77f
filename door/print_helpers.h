// What every menu of the door writes and waits with: the session layer's output and keys, the
// bells setting that the door's prompts follow, and the small screen operations that the main
// menu, the browser and the searches share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kit/session.h"

namespace dex {

class DoorIo {
 public:
  explicit DoorIo(Session& session) : kit(session) {}

  Session& kit;
  int16_t BeepersOn = 1;  // the door's prompts ring the caller's bell; main-menu choice 5

  // ---- the session layer, as the menus use it ----
  void PrintText(std::string_view text, int beep, int newline) {
    kit.PrintText(text, beep, newline);
  }
  void PrintColour(std::string_view sequence) { kit.PrintColour(sequence); }
  void NewLines(int count) { kit.NewLines(count); }
  void ClearScreen() { kit.ClearScreen(); }
  // A board's text, every byte a glyph (Console::ConsoleWriteGlyphs).
  void PrintGlyphs(std::string_view text) { kit.console.ConsoleWriteGlyphs(text); }
  Key GetKey() { return kit.GetKey(); }
  Key TakeArrivingKey() { return kit.TakeArrivingKey(); }
  Key AwaitKey(InactivityCheck check = InactivityCheck::kNone,
               const std::function<bool(const Key& key)>& accept = {}) {
    return kit.AwaitKey(check, accept);
  }
  void LineInput(std::string& field) { kit.LineInput(field); }
  void MoreCheck() { kit.MoreCheck(); }
  void CheckGuards() { kit.console.CheckGuards(); }
  bool graphics() const { return kit.DoorSession.graphics == 1; }

  // ---- the door's own ----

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
};

}  // namespace dex
