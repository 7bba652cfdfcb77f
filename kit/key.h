// What a key is, as the kit hands it to the door's menus: a character (from the caller or typed
// by the sysop), one of the caller's decoded cursor or editing keys, an extended key of the local
// keyboard that no sysop's function serves, or what a sysop's function did. Each menu says what
// it does with each kind; no number stands for two kinds.
#pragma once

#include <cstdint>

namespace dex {

// The caller's terminal keys that arrive as escape sequences (drivers/caller_key_decoder.h).
enum class CallerKey : uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// What a sysop's function key did while the door polled.
enum class SysopEvent : uint8_t {
  kStatusPageChanged,  // Home, End or PgDn showed another page of the status line
  kChatEnded,          // F10's chat is over
  kShellEnded,         // F5's shell is over
  kTimeChanged,        // Up or Down moved the caller's time by five minutes
};

class Key {
 public:
  enum class Kind : uint8_t { kNone, kChar, kCallerKey, kLocalKey, kSysopEvent };

  constexpr Key() = default;
  static constexpr Key None() { return Key(); }
  // A character 1-255: outside chat, a-z arrive upper-cased.
  static constexpr Key Char(int c) { return Key(Kind::kChar, c); }
  static constexpr Key Caller(CallerKey k) { return Key(Kind::kCallerKey, static_cast<int>(k)); }
  // 256 + the BIOS scan code of an extended key of the local keyboard (Ctrl-F10 is 359).
  static constexpr Key Local(int code) { return Key(Kind::kLocalKey, code); }
  static constexpr Key Event(SysopEvent e) { return Key(Kind::kSysopEvent, static_cast<int>(e)); }

  constexpr Kind kind() const { return kind_; }
  constexpr bool IsNone() const { return kind_ == Kind::kNone; }
  constexpr bool IsChar() const { return kind_ == Kind::kChar; }
  constexpr bool Is(int c) const { return kind_ == Kind::kChar && code_ == c; }
  constexpr bool Is(CallerKey k) const {
    return kind_ == Kind::kCallerKey && code_ == static_cast<int>(k);
  }
  constexpr bool Is(SysopEvent e) const {
    return kind_ == Kind::kSysopEvent && code_ == static_cast<int>(e);
  }
  // The character of a kChar key (0 for every other kind).
  constexpr int Char() const { return kind_ == Kind::kChar ? code_ : 0; }
  constexpr CallerKey caller() const { return static_cast<CallerKey>(code_); }
  constexpr int localCode() const { return kind_ == Kind::kLocalKey ? code_ : 0; }
  constexpr SysopEvent event() const { return static_cast<SysopEvent>(code_); }

  // Nothing for a menu to act on: no key, or the sysop's time change (served already; the
  // next time check counts the minutes anew).
  constexpr bool Idle() const { return IsNone() || Is(SysopEvent::kTimeChanged); }
  // The end of the sysop's chat or shell, which the menus take as the Enter it used to be.
  constexpr bool SysopReturned() const {
    return Is(SysopEvent::kChatEnded) || Is(SysopEvent::kShellEnded);
  }

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(Kind kind, int code) : kind_(kind), code_(code) {}
  Kind kind_ = Kind::kNone;
  int code_ = 0;
};

}  // namespace dex
