// Small text and number helpers shared by every layer. Text is CP437 bytes: only the ASCII
// letters have a case, every other byte is left as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dex {

// ---- trimming (blanks only: tabs and other bytes stay) ----

// The text without its leading blanks.
std::string_view TrimLeft(std::string_view text);
// The text without its trailing blanks.
std::string_view TrimRight(std::string_view text);
// The text without its leading and trailing blanks.
std::string_view Trim(std::string_view text);
// A fixed field as the kit trims it: one trailing NUL counts as a blank, then the trailing
// blanks go.
std::string TrimField(std::string_view text);

// ---- trimming blanks and tabs (the padding drop-file writers put around a value) ----

// The text without its leading blanks and tabs.
std::string_view TrimLeftBlanksAndTabs(std::string_view text);
// The text without its leading and trailing blanks and tabs.
std::string_view TrimBlanksAndTabs(std::string_view text);

// ---- letter case ----

// a-z to A-Z, every other byte unchanged, as a table for loops over many bytes.
inline constexpr std::array<unsigned char, 256> kUpperAscii = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return table;
}();

inline constexpr char UpperAscii(char c) {
  return static_cast<char>(kUpperAscii[static_cast<unsigned char>(c)]);
}
// A key code (characters 1-255, extended keys 256 and up): only a-z change.
inline constexpr int UpperAscii(int key) {
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}
std::string UpperAscii(std::string_view text);
// The same, from `in` to `out` (size bytes each; they may be the same), eight bytes at a time:
// for texts that are folded once a record in a scan.
void UpperAsciiInto(const char* in, std::size_t size, char* out);

// ASCII letters compared without case; other bytes exactly.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

// ---- numbers ----

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), clamped to
// the type's range; NaN gives 0.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

// A number as the door prints it: a blank in the sign position when it is not negative
// (" 70", "-3").
std::string NumberText(int64_t n);

// ---- blanks, repeats, centring ----

// count blanks; none when count is 0 or less.
std::string Blanks(long count);
// count copies of piece (a piece may be several bytes, as a UTF-8 box-drawing character).
std::string Repeat(std::string_view piece, std::size_t count);

// Screens are 80 columns wide; a rule is 79 copies of a box-drawing character.
inline constexpr std::size_t kScreenWidth = 80;
inline constexpr std::size_t kRuleWidth = 79;

// The blanks in front of a centred line of this length: INT((80 - length) / 2), none for a line
// of 80 or more.
inline constexpr std::size_t CentringPad(std::size_t length) {
  return length >= kScreenWidth ? 0 : (kScreenWidth - length) / 2;
}
// The text after its centring blanks.
std::string Centred(std::string_view text);

}  // namespace dex
