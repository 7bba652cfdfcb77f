#include "base/text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace dex {

namespace {

template <typename Int>
Int RoundClamped(double value) {
  if (std::isnan(value)) return 0;
  double f = std::floor(value);
  double diff = value - f;
  double r = f;
  // The remainder takes the sign of f, so oddness is tested against 0, not 1: -2.5 has floor -3
  // and remainder -1, and goes up to -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) r = f + 1.0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  // The clamp comes before the cast, because converting a double outside the integer's range is
  // undefined. Infinities end here too.
  if (r <= lo) return std::numeric_limits<Int>::min();
  if (r >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

bool IsBlank(char c) {
  return c == ' ';
}
bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

template <bool (*Trimmed)(char)>
std::string_view WithoutLeading(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && Trimmed(text[begin]))
    ++begin;
  return text.substr(begin);
}

template <bool (*Trimmed)(char)>
std::string_view WithoutTrailing(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && Trimmed(text[end - 1]))
    --end;
  return text.substr(0, end);
}

}  // namespace

std::string_view TrimLeft(std::string_view text) {
  return WithoutLeading<IsBlank>(text);
}

std::string_view TrimRight(std::string_view text) {
  return WithoutTrailing<IsBlank>(text);
}

std::string_view Trim(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

std::string TrimField(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);  // a blank, trimmed anyway
  return std::string(TrimRight(text));
}

std::string_view TrimLeftBlanksAndTabs(std::string_view text) {
  return WithoutLeading<IsBlankOrTab>(text);
}

std::string_view TrimBlanksAndTabs(std::string_view text) {
  return WithoutTrailing<IsBlankOrTab>(WithoutLeading<IsBlankOrTab>(text));
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(kUpperAscii[static_cast<unsigned char>(c)]);
  return out;
}

namespace {

// Eight bytes with their lower-case ASCII letters in upper case.
inline uint64_t UpperWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // Per byte: bit 7 set where the low seven bits are at least 'a', and where they are above
  // 'z'; the bytes between are the lower-case letters, unless bit 7 of the byte itself is set.
  const uint64_t low = word & ~kHigh;
  const uint64_t fromA = low + (0x80 - 'a') * kOnes;
  const uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
  const uint64_t lower = (fromA ^ pastZ) & ~word & kHigh;
  return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

}  // namespace

void UpperAsciiInto(const char* in, std::size_t size, char* out) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, in + at, 8);
    word = UpperWord(word);
    std::memcpy(out + at, &word, 8);
  }
  for (; at < size; ++at)
    out[at] = UpperAscii(in[at]);
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
  }
  // Eight bytes at a time, the last eight overlapping the ones before: the same, or the same
  // once both are in upper case (words alike as they stand are not folded).
  auto differ = [&](std::size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    return x != y && UpperWord(x) != UpperWord(y);
  };
  for (std::size_t at = 0; at + 8 < n; at += 8) {
    if (differ(at)) return false;
  }
  return !differ(n - 8);
}

int16_t RoundToInt16(double value) {
  return RoundClamped<int16_t>(value);
}
int32_t RoundToInt32(double value) {
  return RoundClamped<int32_t>(value);
}

std::string NumberText(int64_t n) {
  return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string Blanks(long count) {
  // A negative count cast to size_t would become a huge length.
  return std::string(count > 0 ? static_cast<std::size_t>(count) : 0, ' ');
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

std::string Centred(std::string_view text) {
  return std::string(CentringPad(text.size()), ' ') + std::string(text);
}

}  // namespace dex
