// The session layer: what the door's menus call for output and keys. Over the console
// (kit/console.h) it adds what runs into itself by nature, so it is one object: every counted
// line break is a page stop (MoreCheck), which may wait for the caller; every wait serves the
// sysop's function keys (the shell, chat, the throw-back, the status pages, the time), and those
// print lines and wait in turn. A served key comes back as a SysopEvent key.
//
// Its parts, by file: kit/session.cpp (GetKey, the waits, the inactivity guard),
// kit/prompts.cpp (line breaks, More, press any key, line input), kit/sysop_keys.cpp (the
// dispatcher and the throw-back), kit/chat.cpp and kit/shell.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/console.h"
#include "kit/key.h"

namespace dex {

class Session {
 public:
  explicit Session(Console& console);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Console& console;
  DoorSessionRecord& DoorSession;  // the console's

  // ---- output ----
  void ConsoleWrite(std::string_view text) { console.ConsoleWrite(text); }
  void PrintColour(std::string_view sequence) { console.PrintColour(sequence); }
  // The text, a line break when newline is 1, then the caller's bell when beep is 1.
  void PrintText(std::string_view text, int beep, int newline);
  // At least one line break, each followed by the page stop (MoreCheck): every counted line
  // break is a page-stop point and a point where the sysop's keys are served.
  void NewLines(int count);
  void Backspace(int count) { console.Backspace(count); }
  void ClearScreen() { console.ClearScreen(); }

  // ---- keys ----

  // The non-blocking poll (Console::PollKey) with the sysop's function keys served: F5, F8, F10,
  // Home, End, PgDn, Up and Down of the local keyboard come back as the event of what they did.
  Key GetKey();
  // Polls GetKey until it gives a key that `accept` takes (any key that is not Idle() when
  // `accept` is empty) and returns that key; keys not taken are dropped. After every poll that
  // gave nothing it waits (PollWait) until the next moment something is due, or input comes.
  Key AwaitKey(InactivityCheck check = InactivityCheck::kNone,
               const std::function<bool(const Key& key)>& accept = {});
  // Runs `poll` until it returns true (it found and served something), waiting for input after
  // every run that returned false (as long as a minute: the chat's turns run no clock or limit).
  void AwaitInput(const std::function<bool()>& poll);
  // Console::TakeArrivingKey as a key: the first byte of a key arriving, or none.
  Key TakeArrivingKey();

  // ---- prompts and the inactivity guard ----
  void MoreCheck();
  void PressAnyKey();
  // field's length on entry is the maximum; on return it holds what was typed, trimmed right.
  void LineInput(std::string& field);
  void CheckInactivity();

  // ---- the sysop's functions ----

  // Serves a sysop's key of the local keyboard (F5, F8, F10, Home, End, PgDn, Up, Down) and
  // gives GetKey's result for it; nullopt for any other key, which GetKey gives back as typed.
  std::optional<Key> ServeSysopKey(int key);
  void SysopChat();
  void ChatChar(int& key);
  void WrapWord();
  void DosShell();  // the F5 handler
  std::string CurrentDirectory();
  void ChangeDirectory(const std::string& path);
  [[noreturn]] void Twit();  // the F8 handler

 private:
  bool ServeChatSides();
  void ClearWordBuffer();
  void StoreInWord(int position, int key);

  // The chat's line, which both people type into.
  int16_t wrapWidth_ = 0;   // 0 switches wrapping off
  int16_t chatColumn_ = 0;  // characters on the current line, from both sides
  int16_t wordPos_ = 0;     // 0 = no word collected; else the next free position, from 1
  std::string wordBuffer_;  // positions 1-90 at indexes 0-89
  int chatKey_ = 0;
};

}  // namespace dex
