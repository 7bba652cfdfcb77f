// The kit's waits for the caller: the line breaks that are page stops, the More prompt, press
// any key, and line input.
#include <string_view>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/session.h"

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

void ShowPrompt(Console& console, const PromptText& prompt) {
  console.ConsoleWrite(console.DoorSession.graphics == 1 ? prompt.ansi : prompt.plain);
}

void ErasePrompt(Console& console, const PromptText& prompt) {
  if (console.DoorSession.graphics == 1) {
    console.PrintColour(prompt.ansiErase);
  } else {
    console.Backspace(prompt.plainErase);
  }
  console.PrintColour(kBrightYellow);
}

// Scan codes of the sysop keys served while output runs: F1-F10, Home, PgUp, End, PgDn.
bool IsServedDuringOutput(int scan) {
  return (scan >= 59 && scan <= 68) || scan == 71 || scan == 73 || scan == 79 || scan == 81;
}

}  // namespace

void Session::PrintText(std::string_view text, int beep, int newline) {
  console.ConsoleWrite(text);
  if (newline == 1) NewLines(1);
  // The bell is for the caller's terminal only, after the line break.
  if (beep == 1) console.Bell();
}

void Session::NewLines(int count) {
  int done = 0;
  do {
    console.ConsoleWrite(DoorSession.crlf);
    MoreCheck();
  } while (++done < count);
}

void Session::MoreCheck() {
  auto& s = DoorSession;
  s.lineCount = static_cast<int16_t>(s.lineCount + 1);

  int waiting = console.KeyPeek();
  if (waiting != 0 && IsServedDuringOutput((waiting >> 8) & 0xFF)) (void)GetKey();

  if (s.pageLength > s.lineCount) return;
  s.lineCount = 0;
  if (s.pageLength == 0) s.continuous = 1;

  // In continuous mode only Ctrl-K or Ctrl-X brings the page stops back. The waiting keys are
  // looked at, and only those two are taken: any other key (a caller typing ahead) stays for
  // the prompt that comes next. During chat a line break only counts the line: what either
  // side typed next belongs to the chat.
  if (s.continuous == 1 && s.chatActive == 0) {
    const int local = console.KeyPeek() & 0xFF;
    if (local == kKeyCtrlK || local == kKeyCtrlX) {
      (void)console.KeyRead();
      s.continuous = 0;
    }
    const int byte = console.ComPeekByte();
    if (byte == kKeyCtrlK || byte == kKeyCtrlX) {
      (void)console.ComReadByte();
      s.continuous = 0;
    }
  }
  if (s.continuous == 1) return;

  s.lastActivity = console.SecondsNow();
  if (s.pagingEnabled == 0) return;

  ScreenModel& screen = console.screen();
  screen.CursorShape(1);
  if (s.promptKind == 2) {
    PressAnyKey();
    screen.CursorShape(0);
    return;
  }

  const PromptText& prompt = s.promptKind == 1 ? kMoreRedisplayPrompt : kMorePrompt;
  ShowPrompt(console, prompt);
  // The end of the sysop's chat or shell is taken as Enter: the page goes on.
  const Key answer = AwaitKey(InactivityCheck::kBeforeEachPoll, [&](const Key& key) {
    return key.Is(kKeyEnter) || key.SysopReturned() || key.Is('Y') || key.Is('N') || key.Is('C') ||
           key.Is(' ') || (key.Is('R') && s.promptKind == 1);
  });
  ErasePrompt(console, prompt);

  if (answer.Is('N')) {
    NewLines(1);
    s.abortOutput = 1;
    s.continuous = 0;
  } else if (answer.Is('C')) {
    s.continuous = 1;
  } else if (answer.Is('R')) {
    s.redisplay = 1;
  }
  screen.CursorShape(0);
}

void Session::PressAnyKey() {
  ShowPrompt(console, kAnyKeyPrompt);
  DoorSession.lastActivity = console.SecondsNow();
  // Printable keys, the stop keys and Enter (the end of a chat or shell among them); Esc, other
  // control bytes, extended keys and a status page change are passed over.
  AwaitKey(InactivityCheck::kBeforeEachPoll, [](const Key& key) {
    const int c = key.Char();
    return (c >= 32 && c <= 126) || c == kKeyCtrlK || c == kKeyCtrlX || c == kKeyEnter ||
           key.SysopReturned();
  });
  ErasePrompt(console, kAnyKeyPrompt);
}

void Session::LineInput(std::string& field) {
  auto& s = DoorSession;
  PrintColour(kBrightWhite);
  const std::size_t max = field.size();
  std::size_t pos = 0;
  // A UTF-8 caller's accented letters and symbols arrive as CP437's bytes 128-255.
  const bool utf8 = s.local == 0 && console.line().ComCharset() == CallerCharset::kUtf8;
  for (;;) {
    s.lastActivity = console.SecondsNow();
    const Key key = AwaitKey(InactivityCheck::kAfterEmptyPoll);
    if (key.Is(SysopEvent::kStatusPageChanged)) {  // white again, and wait anew
      PrintColour(kBrightWhite);
      continue;
    }
    // The end of the sysop's chat or shell ends the line as Enter does.
    if (key.Is(kKeyEnter) || key.SysopReturned()) break;
    const int c = key.Char();
    // DEL is what most terminals send for Backspace.
    if (c == kKeyBackspace || c == kKeyDelete) {
      if (pos > 0) {
        Backspace(1);
        --pos;
        field[pos] = ' ';
      }
    } else if (pos < max && ((c >= 32 && c <= 126) || (utf8 && c >= 128 && c <= 255))) {
      char typed = static_cast<char>(UpperAscii(c));
      field[pos] = typed;
      ConsoleWrite(std::string_view(&typed, 1));
      ++pos;
    }
  }
  field = TrimField(field);
  NewLines(1);
}

}  // namespace dex
