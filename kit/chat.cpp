// The sysop's chat: both people type into one line, wrapped at 76 columns by word.
#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "drivers/receive_ring.h"
#include "kit/session.h"

namespace dex {

namespace {

constexpr int kWordBufferLength = 90;

bool IsChatKey(int key) {
  return (key >= 32 && key <= 255) || key == kKeyBackspace || key == kKeyEnter;
}
bool EndsChat(int key) {
  return key == kKeyEscape || key == kKeyCtrlX;
}

// The sysop's side of the chat as the chat's keys: a character, and Enter for the end of a
// shell the sysop opened from inside the chat; 0 for anything else (no chat key).
int ChatKeyOf(const Key& key) {
  if (key.IsChar()) return key.Char();
  if (key.Is(SysopEvent::kShellEnded)) return kKeyEnter;
  return 0;
}

}  // namespace

void Session::ClearWordBuffer() {
  wordBuffer_.assign(kWordBufferLength, ' ');
}

void Session::StoreInWord(int position, int key) {
  if (position >= 1 && position <= kWordBufferLength) {
    wordBuffer_[static_cast<std::size_t>(position - 1)] = static_cast<char>(key);
  }
}

// One turn of the chat: what the sysop typed, then what the caller sent. False when neither
// side had anything.
bool Session::ServeChatSides() {
  bool heard = false;
  if (console.KeyPeek() != 0) {
    heard = true;
    PrintColour(kBrightGreen);
    while (console.KeyPeek() != 0) {
      chatKey_ = ChatKeyOf(GetKey());
      if (EndsChat(chatKey_)) return true;  // the sysop's Esc or Ctrl-X ends it at once
      if (IsChatKey(chatKey_)) ChatChar(chatKey_);
    }
  }
  if (DoorSession.local == 0 && console.ComInputEmpty() == 0) {
    heard = true;
    PrintColour(kBrightWhite);
    // A whole burst is shown; it ends the chat only when its last byte is Esc or Ctrl-X. A
    // burst is what the ring holds: a caller who never stops sending gets the chat back between
    // bursts, and the waits between them look at a request to end and the carrier.
    for (int taken = 0; taken < kRingSize && console.ComInputEmpty() == 0; ++taken) {
      chatKey_ = console.ComReadByte();
      if (IsChatKey(chatKey_)) ChatChar(chatKey_);
    }
  }
  return heard;
}

void Session::SysopChat() {
  auto& s = DoorSession;
  // During a call to a board the caller's bytes go to the board as typed; in chat they are keys.
  SerialPort& line = console.line();
  const bool wasRaw = line.ComRawInput();
  line.ComSetRawInput(false);
  const int16_t pagingWas = s.pagingEnabled;
  s.pagingEnabled = 0;
  ClearWordBuffer();
  wrapWidth_ = 76;
  chatColumn_ = 0;
  wordPos_ = 0;
  s.chatActive = 1;
  console.TimeCredit(1);

  PrintColour(kBrightCyan);
  PrintText(s.crlf + s.crlf + "Hi, This is " + s.sysopName + s.crlf, 1, 1);

  chatKey_ = 0;
  while (!EndsChat(chatKey_)) {
    AwaitInput([this] { return ServeChatSides(); });
    // Between turns, even while both sides keep typing: a request to end, the caller's carrier.
    if (console.platform().TerminateSignalled()) console.ReturnToBoard();
    if (console.CallerGone()) console.LostCarrier();
  }

  s.chatActive = 0;
  s.lastActivity = console.SecondsNow();
  console.TimeCredit(0);
  PrintColour(kBrightYellow);
  s.pagingEnabled = pagingWas;
  wordBuffer_.clear();
  line.ComSetRawInput(wasRaw);
}

void Session::ChatChar(int& key) {
  const int width = wrapWidth_;
  if (width != 0) {
    if (key == ' ') {
      ClearWordBuffer();
      wordPos_ = 1;
      if (chatColumn_ >= width) {  // the space at the end of a full line is its Enter
        wordPos_ = 0;
        key = kKeyEnter;
        chatColumn_ = 0;
      }
    }
    if (key != ' ' && key != kKeyBackspace && key != kKeyDelete && wordPos_ != 0) {
      StoreInWord(wordPos_, key);
      ++wordPos_;
    }
  }
  if (key == kKeyBackspace || key == kKeyDelete) {
    if (DoorSession.chatActive == 1 && chatColumn_ > 0) {
      Backspace(1);
      --chatColumn_;
      if (wordPos_ > 0) --wordPos_;
    }
  } else {
    if (width != 0 && chatColumn_ >= width) {
      if (wordPos_ == 0) {
        StoreInWord(1, key);
        wordPos_ = 2;
      }
      WrapWord();
    } else {
      char c = static_cast<char>(key);
      ConsoleWrite(std::string_view(&c, 1));
    }
    ++chatColumn_;
  }
  if (key == kKeyEnter) {
    ConsoleWrite("\n");
    chatColumn_ = 0;
    wordPos_ = 0;
    MoreCheck();
  }
}

void Session::WrapWord() {
  if (wordBuffer_.size() != kWordBufferLength) ClearWordBuffer();
  if (wordPos_ <= 0) wordPos_ = 1;
  StoreInWord(wordPos_, ' ');
  if (wordPos_ > 1) Backspace(wordPos_ - 1);  // the word so far and the blank before it
  if (wordPos_ != 1) {
    ConsoleWrite(DoorSession.crlf);
    ConsoleWrite(TrimField(wordBuffer_));
    DoorSession.lineCount = static_cast<int16_t>(DoorSession.lineCount + 1);
  }
  chatColumn_ = static_cast<int16_t>(wordPos_ - 1);
  wordPos_ = 0;
  ClearWordBuffer();
}

}  // namespace dex
