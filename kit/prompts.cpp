#include "kit/prompts.h"

#include <string_view>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"

namespace dex {

namespace {

struct PromptText {
  std::string_view ansi;
  std::string_view plain;
  std::string_view ansiErase;
  int plainErase;  // BS-space-BS triples
};

constexpr PromptText kMorePrompt{
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC"
    "\x1b[33m]ontinous\x1b[0m ",
    "MORE - [Y]es, [N]o, [C]ontinous ", "\x1b[32D\x1b[K", 32};
constexpr PromptText kMoreRedisplayPrompt{
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC"
    "\x1b[33m]ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m ",
    "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ", "\x1b[45D\x1b[K", 45};
constexpr PromptText kAnyKeyPrompt{
    "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ",
    "Press [Any Key] To Continue ", "\x1b[28D\x1b[K", 28};

void ShowPrompt(const PromptText& prompt) {
  PrintText(DoorSession.graphics == 1 ? prompt.ansi : prompt.plain, 0, 0);
}

void ErasePrompt(const PromptText& prompt) {
  if (DoorSession.graphics == 1) {
    PrintColour(prompt.ansiErase);
  } else {
    Backspace(prompt.plainErase);
  }
  PrintColour(kBrightYellow);
}

// Scan codes of the sysop keys served while output runs: F1-F10, Home, PgUp, End, PgDn.
bool IsServedDuringOutput(int scan) {
  return (scan >= 59 && scan <= 68) || scan == 71 || scan == 73 || scan == 79 || scan == 81;
}

}  // namespace

void MoreCheck() {
  auto& s = DoorSession;
  s.lineCount = static_cast<int16_t>(s.lineCount + 1);

  int waiting = KeyPeek();
  if (waiting != 0 && IsServedDuringOutput((waiting >> 8) & 0xFF)) (void)GetKey();

  if (s.pageLength > s.lineCount) return;
  s.lineCount = 0;
  if (s.pageLength == 0) s.continuous = 1;

  // In continuous mode only Ctrl-K or Ctrl-X brings the page stops back. The waiting keys are
  // looked at, and only those two are taken: any other key (a caller typing ahead) stays for
  // the prompt that comes next. During chat a line break only counts the line: what either
  // side typed next belongs to the chat.
  if (s.continuous == 1 && s.chatActive == 0) {
    const int local = KeyPeek() & 0xFF;
    if (local == kKeyCtrlK || local == kKeyCtrlX) {
      (void)KeyRead();
      s.continuous = 0;
    }
    const int byte = PassOverCallerNuls();
    if (byte == kKeyCtrlK || byte == kKeyCtrlX) {
      (void)ComReadByte();
      s.continuous = 0;
    }
  }
  if (s.continuous == 1) return;

  s.lastActivity = SecondsNow();
  if (s.pagingEnabled == 0) return;

  CursorShape(1);
  if (s.promptKind == 2) {
    PressAnyKey();
    CursorShape(0);
    return;
  }

  const PromptText& prompt = s.promptKind == 1 ? kMoreRedisplayPrompt : kMorePrompt;
  ShowPrompt(prompt);
  const int answer = AwaitKey(InactivityCheck::kBeforeEachPoll, [&](int key) {
    return key == kKeyEnter || key == 'Y' || key == 'N' || key == 'C' || key == ' ' ||
           (key == 'R' && s.promptKind == 1);
  });
  ErasePrompt(prompt);

  if (answer == 'N') {
    NewLines(1);
    s.abortOutput = 1;
    s.continuous = 0;
  } else if (answer == 'C') {
    s.continuous = 1;
  } else if (answer == 'R') {
    s.redisplay = 1;
  }
  CursorShape(0);
}

void PressAnyKey() {
  ShowPrompt(kAnyKeyPrompt);
  DoorSession.lastActivity = SecondsNow();
  AwaitKey(InactivityCheck::kBeforeEachPoll, [](int key) {
    return (key >= 32 && key <= 126) || key == kKeyCtrlK || key == kKeyCtrlX || key == kKeyEnter;
  });
  ErasePrompt(kAnyKeyPrompt);
}

void LineInput(std::string& field) {
  auto& s = DoorSession;
  PrintColour(kBrightWhite);
  const std::size_t max = field.size();
  std::size_t pos = 0;
  // A UTF-8 caller's accented letters and symbols arrive as CP437's bytes 128-255.
  const bool utf8 = s.local == 0 && ComCharset() == CallerCharset::kUtf8;
  for (;;) {
    s.lastActivity = SecondsNow();
    const int key = AwaitKey(InactivityCheck::kAfterEmptyPoll);
    if (key == -2) {  // the status line changed: white again, and wait anew
      PrintColour(kBrightWhite);
      continue;
    }
    if (key == kKeyEnter) break;
    // DEL is what most terminals send for Backspace.
    if (key == kKeyBackspace || key == kKeyDelete) {
      if (pos > 0) {
        Backspace(1);
        --pos;
        field[pos] = ' ';
      }
    } else if (pos < max && ((key >= 32 && key <= 126) || (utf8 && key >= 128 && key <= 255))) {
      char c = static_cast<char>(UpperAscii(key));
      field[pos] = c;
      ConsoleWrite(std::string_view(&c, 1));
      ++pos;
    }
  }
  field = TrimField(field);
  NewLines(1);
}

}  // namespace dex
