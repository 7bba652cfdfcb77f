// The sysop's chat: both people type into one line, wrapped at 76 columns by word.
#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/guards.h"
#include "kit/kit_state.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "kit/sysop.h"

namespace dex {

namespace {

constexpr int kWordBufferLength = 90;

int16_t wrapWidth = 0;   // 0 switches wrapping off
int16_t chatColumn = 0;  // characters on the current line, from both sides
int16_t wordPos = 0;     // 0 = no word collected; else the next free position, from 1
std::string wordBuffer;  // positions 1-90 at indexes 0-89
int chatKey = 0;

void ClearWordBuffer() {
  wordBuffer.assign(kWordBufferLength, ' ');
}

void StoreInWord(int position, int key) {
  if (position >= 1 && position <= kWordBufferLength) {
    wordBuffer[static_cast<std::size_t>(position - 1)] = static_cast<char>(key);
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
      chatKey = GetKey();
      if (EndsChat(chatKey)) return true;  // the sysop's Esc or Ctrl-X ends it at once
      if (IsChatKey(chatKey)) ChatChar(chatKey);
    }
  }
  if (DoorSession.local == 0 && ComInputEmpty() == 0) {
    heard = true;
    PrintColour(kBrightWhite);
    // A whole burst is shown; it ends the chat only when its last byte is Esc or Ctrl-X.
    while (ComInputEmpty() == 0) {
      chatKey = ComReadByte();
      if (IsChatKey(chatKey)) ChatChar(chatKey);
    }
  }
  return heard;
}

}  // namespace

namespace kit_state {
void ResetChat() {
  wrapWidth = 0;
  chatColumn = 0;
  wordPos = 0;
  wordBuffer.clear();
  chatKey = 0;
}
}  // namespace kit_state

void SysopChat() {
  auto& s = DoorSession;
  const int16_t pagingWas = s.pagingEnabled;
  s.pagingEnabled = 0;
  ClearWordBuffer();
  wrapWidth = 76;
  chatColumn = 0;
  wordPos = 0;
  s.chatActive = 1;
  TimeCredit(1);

  PrintColour(kBrightCyan);
  PrintText(s.crlf + s.crlf + "Hi, This is " + s.sysopName + s.crlf, 1, 1);

  chatKey = 0;
  while (!EndsChat(chatKey))
    AwaitInput(ServeChatSides);

  s.chatActive = 0;
  s.lastActivity = SecondsNow();
  TimeCredit(0);
  PrintColour(kBrightYellow);
  s.pagingEnabled = pagingWas;
  wordBuffer.clear();
}

void ChatChar(int& key) {
  const int width = wrapWidth;
  if (width != 0) {
    if (key == ' ') {
      ClearWordBuffer();
      wordPos = 1;
      if (chatColumn >= width) {  // the space at the end of a full line is its Enter
        wordPos = 0;
        key = kKeyEnter;
        chatColumn = 0;
      }
    }
    if (key != ' ' && key != kKeyBackspace && key != kKeyDelete && wordPos != 0) {
      StoreInWord(wordPos, key);
      ++wordPos;
    }
  }
  if (key == kKeyBackspace || key == kKeyDelete) {
    if (DoorSession.chatActive == 1 && chatColumn > 0) {
      Backspace(1);
      --chatColumn;
      if (wordPos > 0) --wordPos;
    }
  } else {
    if (width != 0 && chatColumn >= width) {
      if (wordPos == 0) {
        StoreInWord(1, key);
        wordPos = 2;
      }
      WrapWord();
    } else {
      char c = static_cast<char>(key);
      ConsoleWrite(std::string_view(&c, 1));
    }
    ++chatColumn;
  }
  if (key == kKeyEnter) {
    ConsoleWrite("\n");
    chatColumn = 0;
    wordPos = 0;
    MoreCheck();
  }
}

void WrapWord() {
  if (wordBuffer.size() != kWordBufferLength) ClearWordBuffer();
  if (wordPos <= 0) wordPos = 1;
  StoreInWord(wordPos, ' ');
  if (wordPos > 1) Backspace(wordPos - 1);  // the word so far and the blank before it
  if (wordPos != 1) {
    ConsoleWrite(DoorSession.crlf);
    ConsoleWrite(TrimField(wordBuffer));
    DoorSession.lineCount = static_cast<int16_t>(DoorSession.lineCount + 1);
  }
  chatColumn = static_cast<int16_t>(wordPos - 1);
  wordPos = 0;
  ClearWordBuffer();
}

}  // namespace dex
