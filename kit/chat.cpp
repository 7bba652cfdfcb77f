// The sysop's chat: both people type into one line, wrapped at 76 columns by word.
#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/keys.h"
#include "kit/guards.h"
#include "kit/input.h"
#include "kit/output.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/sysop.h"

namespace dex {

namespace {

constexpr int kWordBufferLength = 90;

void ClearWordBuffer() {
  KitState.wordBuffer.assign(kWordBufferLength, ' ');
}

void StoreInWord(int position, int key) {
  if (position >= 1 && position <= kWordBufferLength) {
    KitState.wordBuffer[static_cast<std::size_t>(position - 1)] = static_cast<char>(key);
  }
}

bool IsChatKey(int key) {
  return (key >= 32 && key <= 255) || key == kKeyBackspace || key == kKeyEnter;
}
bool EndsChat(int key) {
  return key == kKeyEscape || key == kKeyCtrlX;
}

// One turn of the chat: what the sysop typed, then what the caller sent. False when neither
// side had anything.
bool ServeChatSides() {
  bool heard = false;
  if (KeyPeek() != 0) {
    heard = true;
    PrintColour(kBrightGreen);
    while (KeyPeek() != 0) {
      KitState.chatKey = GetKey();
      if (EndsChat(KitState.chatKey)) return true;  // the sysop's Esc or Ctrl-X ends it at once
      if (IsChatKey(KitState.chatKey)) ChatChar(KitState.chatKey);
    }
  }
  if (DoorSession.local == 0 && ComInputEmpty() == 0) {
    heard = true;
    PrintColour(kBrightWhite);
    // A whole burst is shown; it ends the chat only when its last byte is Esc or Ctrl-X. A NUL
    // (a terminal's padding) is no byte of the burst.
    while (ComInputEmpty() == 0) {
      int key = ComReadByte();
      if (key == 0) continue;
      KitState.chatKey = key;
      if (IsChatKey(KitState.chatKey)) ChatChar(KitState.chatKey);
    }
  }
  return heard;
}

}  // namespace

void SysopChat() {
  auto& s = DoorSession;
  const int16_t pagingWas = s.pagingEnabled;
  s.pagingEnabled = 0;
  ClearWordBuffer();
  KitState.wrapWidth = 76;
  KitState.chatColumn = 0;
  KitState.wordPos = 0;
  s.chatActive = 1;
  TimeCredit(1);

  PrintColour(kBrightCyan);
  PrintText(s.crlf + s.crlf + "Hi, This is " + s.sysopName + s.crlf, 1, 1);

  KitState.chatKey = 0;
  while (!EndsChat(KitState.chatKey))
    AwaitInput(ServeChatSides);

  s.chatActive = 0;
  s.lastActivity = SecondsNow();
  TimeCredit(0);
  PrintColour(kBrightYellow);
  s.pagingEnabled = pagingWas;
  KitState.wordBuffer.clear();
}

void ChatChar(int& key) {
  const int width = KitState.wrapWidth;
  if (width != 0) {
    if (key == ' ') {
      ClearWordBuffer();
      KitState.wordPos = 1;
      if (KitState.chatColumn >= width) {  // the space at the end of a full line is its Enter
        KitState.wordPos = 0;
        key = kKeyEnter;
        KitState.chatColumn = 0;
      }
    }
    if (key != ' ' && key != kKeyBackspace && key != kKeyDelete && KitState.wordPos != 0) {
      StoreInWord(KitState.wordPos, key);
      ++KitState.wordPos;
    }
  }
  if (key == kKeyBackspace || key == kKeyDelete) {
    if (DoorSession.chatActive == 1 && KitState.chatColumn > 0) {
      Backspace(1);
      --KitState.chatColumn;
      if (KitState.wordPos > 0) --KitState.wordPos;
    }
  } else {
    if (width != 0 && KitState.chatColumn >= width) {
      if (KitState.wordPos == 0) {
        StoreInWord(1, key);
        KitState.wordPos = 2;
      }
      WrapWord();
    } else {
      char c = static_cast<char>(key);
      ConsoleWrite(std::string_view(&c, 1));
    }
    ++KitState.chatColumn;
  }
  if (key == kKeyEnter) {
    ConsoleWrite("\n");
    KitState.chatColumn = 0;
    KitState.wordPos = 0;
    MoreCheck();
  }
}

void WrapWord() {
  if (KitState.wordBuffer.size() != kWordBufferLength) ClearWordBuffer();
  if (KitState.wordPos <= 0) KitState.wordPos = 1;
  StoreInWord(KitState.wordPos, ' ');
  if (KitState.wordPos > 1)
    Backspace(KitState.wordPos - 1);  // the word so far and the blank before it
  if (KitState.wordPos != 1) {
    ConsoleWrite(DoorSession.crlf);
    ConsoleWrite(TrimField(KitState.wordBuffer));
    DoorSession.lineCount = static_cast<int16_t>(DoorSession.lineCount + 1);
  }
  KitState.chatColumn = static_cast<int16_t>(KitState.wordPos - 1);
  KitState.wordPos = 0;
  ClearWordBuffer();
}

}  // namespace dex
