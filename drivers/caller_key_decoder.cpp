#include "drivers/caller_key_decoder.h"

#include <array>

namespace dex {

namespace {

constexpr unsigned char kEsc = 0x1b;

// One row per key: how a sequence ends (its introducer '[' for CSI or 'O' for SS3, its final
// byte) and, for the CSI "n ~" form, its number. ANSI and VT100 terminals send the letter forms,
// xterm both (SS3 in application cursor mode), PuTTY, tmux and the Linux console the "n ~" forms.
struct Row {
  char introducer;
  char final;
  int number;  // the "n" of ESC [ n ~; 0 for the letter forms
  int key;
};

constexpr std::array kTable = {
    Row{'[', 'A', 0, kCallerUp},
    Row{'[', 'B', 0, kCallerDown},
    Row{'[', 'C', 0, kCallerRight},
    Row{'[', 'D', 0, kCallerLeft},
    Row{'[', 'H', 0, kCallerHome},
    Row{'[', 'F', 0, kCallerEnd},
    Row{'[', 'P', 0, kCallerF1},
    Row{'[', 'Q', 0, kCallerF1 + 1},
    Row{'[', 'R', 0, kCallerF1 + 2},
    Row{'[', 'S', 0, kCallerF1 + 3},
    Row{'O', 'A', 0, kCallerUp},
    Row{'O', 'B', 0, kCallerDown},
    Row{'O', 'C', 0, kCallerRight},
    Row{'O', 'D', 0, kCallerLeft},
    Row{'O', 'H', 0, kCallerHome},
    Row{'O', 'F', 0, kCallerEnd},
    Row{'O', 'P', 0, kCallerF1},
    Row{'O', 'Q', 0, kCallerF1 + 1},
    Row{'O', 'R', 0, kCallerF1 + 2},
    Row{'O', 'S', 0, kCallerF1 + 3},
    Row{'[', '~', 1, kCallerHome},
    Row{'[', '~', 2, kCallerInsert},
    Row{'[', '~', 3, kCallerDelete},
    Row{'[', '~', 4, kCallerEnd},
    Row{'[', '~', 5, kCallerPgUp},
    Row{'[', '~', 6, kCallerPgDn},
    Row{'[', '~', 7, kCallerHome},
    Row{'[', '~', 8, kCallerEnd},
    Row{'[', '~', 11, kCallerF1},
    Row{'[', '~', 12, kCallerF1 + 1},
    Row{'[', '~', 13, kCallerF1 + 2},
    Row{'[', '~', 14, kCallerF1 + 3},
    Row{'[', '~', 15, kCallerF1 + 4},
    Row{'[', '~', 17, kCallerF1 + 5},
    Row{'[', '~', 18, kCallerF1 + 6},
    Row{'[', '~', 19, kCallerF1 + 7},
    Row{'[', '~', 20, kCallerF1 + 8},
    Row{'[', '~', 21, kCallerF1 + 9},
    Row{'[', '~', 23, kCallerF1 + 10},
    Row{'[', '~', 24, kCallerF1 + 11},
    // The numeric keypad in application mode: its keys are the characters on them.
    Row{'O', 'p', 0, '0'},
    Row{'O', 'q', 0, '1'},
    Row{'O', 'r', 0, '2'},
    Row{'O', 's', 0, '3'},
    Row{'O', 't', 0, '4'},
    Row{'O', 'u', 0, '5'},
    Row{'O', 'v', 0, '6'},
    Row{'O', 'w', 0, '7'},
    Row{'O', 'x', 0, '8'},
    Row{'O', 'y', 0, '9'},
    Row{'O', 'M', 0, '\r'},
    Row{'O', 'k', 0, '+'},
    Row{'O', 'm', 0, '-'},
    Row{'O', 'j', 0, '*'},
    Row{'O', 'o', 0, '/'},
    Row{'O', 'n', 0, '.'},
};

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsParameter(unsigned char c) {
  return c >= 0x30 && c <= 0x3f;
}
bool IsIntermediate(unsigned char c) {
  return c >= 0x20 && c <= 0x2f;
}
bool IsFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7e;
}

// The key of a complete sequence, from its introducer, its parameter bytes and its final
// byte; 0 for one we do not know. Parameters are a number and modifiers ("1;5" for Ctrl): the
// modifiers do not change the key.
int Lookup(char introducer, std::string_view params, char final) {
  int number = 0;
  std::size_t i = 0;
  for (; i < params.size() && IsDigit(params[i]); ++i) {
    number = number * 10 + (params[i] - '0');
    if (number > 999) return 0;
  }
  for (std::size_t j = i; j < params.size(); ++j) {
    if (!IsDigit(params[j]) && params[j] != ';') return 0;  // private forms: ESC [ ? ...
  }
  if (i < params.size() && params[i] != ';') return 0;
  const bool numbered = final == '~';
  if (!numbered && number > 1) return 0;  // ESC [ 1 ; 5 A is Ctrl-Up; ESC [ 24 ; 80 R is no key
  for (const Row& row : kTable) {
    if (row.introducer == introducer && row.final == final && (!numbered || row.number == number))
      return row.key;
  }
  return 0;
}

CallerKeyDecode Complete(int key, std::size_t length) {
  if (key == 0) return {CallerKeyDecode::kDropped, 0, length};
  return {CallerKeyDecode::kKey, key, length};
}

CallerKeyDecode Unfinished(std::string_view bytes, bool windowOver) {
  if (windowOver) return {CallerKeyDecode::kDropped, 0, bytes.size()};
  return {};
}

// ESC [ parameters intermediates final. The Linux console's F1-F5 are ESC [ [ A ... E.
CallerKeyDecode DecodeCsi(std::string_view bytes, bool windowOver) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() < 4) return Unfinished(bytes, windowOver);
    auto c = static_cast<unsigned char>(bytes[3]);
    if (c >= 'A' && c <= 'E') return Complete(kCallerF1 + (c - 'A'), 4);
    if (IsFinal(c)) return Complete(0, 4);
    return {CallerKeyDecode::kDropped, 0, 3};  // broken off: the byte is decoded afresh
  }
  std::size_t i = 2;
  std::size_t paramsEnd = 2;
  bool intermediates = false;
  for (; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (IsFinal(c)) {
      if (intermediates) return Complete(0, i + 1);
      return Complete(Lookup('[', bytes.substr(2, paramsEnd - 2), static_cast<char>(c)), i + 1);
    }
    if (IsParameter(c) && !intermediates) {
      paramsEnd = i + 1;
    } else if (IsIntermediate(c) || IsParameter(c)) {
      intermediates = true;
    } else {
      return {CallerKeyDecode::kDropped, 0, i};
    }
  }
  return Unfinished(bytes, windowOver);
}

// ESC O final, with the modifier digits some terminals put before the final.
CallerKeyDecode DecodeSs3(std::string_view bytes, bool windowOver) {
  std::size_t i = 2;
  for (; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (IsFinal(c)) {
      std::string_view digits = bytes.substr(2, i - 2);
      return Complete(Lookup('O', digits.empty() ? digits : "1", static_cast<char>(c)), i + 1);
    }
    if (!IsDigit(c)) return {CallerKeyDecode::kDropped, 0, i};
  }
  return Unfinished(bytes, windowOver);
}

}  // namespace

CallerKeyDecode DecodeCallerKey(std::string_view bytes, bool windowOver) {
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc) return {CallerKeyDecode::kPlain, first, 1};
  if (bytes.size() == 1) {
    if (windowOver) return {CallerKeyDecode::kPlain, kEsc, 1};
    return {};
  }
  if (bytes[1] == '[') return DecodeCsi(bytes, windowOver);
  if (bytes[1] == 'O') return DecodeSs3(bytes, windowOver);
  return {CallerKeyDecode::kPlain, kEsc, 1};  // Esc, then a key of its own
}

}  // namespace dex
