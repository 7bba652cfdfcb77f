/*
 * Turns UTF-8 into code page 437 bytes, tells well-formed UTF-8 from other bytes, and replaces
 * control bytes in text. The lookup tables are built at compile time from kCp437Glyphs, and
 * PrintableCp437Byte answers from them. AppendUtf8AsCp437 copies ASCII runs whole and decodes the
 * rest one character at a time, trying an exact byte first, then a combining mark, an invisible
 * character, a nearest ASCII form and at last "?". Utf8Check applies the same rules as the decoder
 * but keeps its place between calls, so its input may arrive in pieces. The 8, 16, 64 and 128 byte
 * steps only skip quickly over plain bytes; byte-wise code settles whatever they stop at.
 */
#include "builder/cp437_text.h"

#include "base/cp437_glyphs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dex {

namespace {

// The characters of CP437's bytes 128 to 255 (all within the Basic Multilingual Plane).
constexpr std::array<char16_t, 128> kHighCodePoints = [] {
  std::array<char16_t, 128> high{};
  // Entry i belongs to byte 128 + i, and the two tables derived from this one recover the byte
  // from the index alone, so the order must stay that of the code page.
  for (std::size_t i = 0; i < high.size(); ++i)
    high[i] = static_cast<char16_t>(kCp437Glyphs[128 + i]);
  return high;
}();

struct Pair {
  char16_t codePoint;
  unsigned char byte;
};

// kHighCodePoints by code point, for the binary search.
constexpr std::array<Pair, 128> kByCodePoint = [] {
  std::array<Pair, 128> pairs{};
  for (std::size_t i = 0; i < 128; ++i)
    pairs[i] = {kHighCodePoints[i], static_cast<unsigned char>(128 + i)};
  // PrintableCp437Byte searches with lower_bound, which needs exactly this order.
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.codePoint < b.codePoint; });
  return pairs;
}();

// Nearest ASCII of U+00A0 to U+00FF where CP437 has no byte (empty: CP437 has it).
constexpr std::array<const char*, 96> kLatin1Ascii = {
    " ", "!",  "c", "L", "?", "Y", "|",  "S", "\"", "(C)", "a", "<<", "!",   "-",   "(R)", "-",
    "o", "+-", "2", "3", "'", "u", "P",  ".", ",",  "1",   "o", ">>", "1/4", "1/2", "3/4", "?",
    "A", "A",  "A", "A", "A", "A", "AE", "C", "E",  "E",   "E", "E",  "I",   "I",   "I",   "I",
    "D", "N",  "O", "O", "O", "O", "O",  "x", "O",  "U",   "U", "U",  "U",   "Y",   "Th",  "ss",
    "a", "a",  "a", "a", "a", "a", "ae", "c", "e",  "e",   "e", "e",  "i",   "i",   "i",   "i",
    "d", "n",  "o", "o", "o", "o", "o",  "/", "o",  "u",   "u", "u",  "u",   "y",   "th",  "y",
};

// The letters of U+0100 to U+017F (Latin Extended-A) without their marks; '*' stands for the
// four that are two letters (IJ, ij, OE, oe) and the one that is an apostrophe and n.
constexpr std::string_view kExtendedABase =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlLlLlNnNnNn*NnOoOoOo**RrRrRr"
    "SsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// The string is indexed by cp - 0x100, so a letter lost or added would shift all that follow; the
// length check stops the build instead.
static_assert(kExtendedABase.size() == 128);

// Reached only for the places marked '*' in kExtendedABase, which is why the default can stand for
// U+0153. Another '*' there needs its own case here, or it would come out as "oe".
const char* ExtendedATwoLetters(char32_t cp) {
  switch (cp) {
    case 0x0132:
      return "IJ";
    case 0x0133:
      return "ij";
    case 0x0149:
      return "'n";
    case 0x0152:
      return "OE";
    default:
      return "oe";  // U+0153
  }
}

// A letter and a combining mark that CP437 has as one character.
struct Composition {
  char base;
  char16_t mark;
  unsigned char byte;
};
// All of these lie in U+0300 to U+036F, which CombiningMark accepts; a mark outside its ranges
// would never be looked up in kCompositions.
constexpr char16_t kGrave = 0x0300, kAcute = 0x0301, kCircumflex = 0x0302, kTilde = 0x0303,
                   kDiaeresis = 0x0308, kRing = 0x030A, kCedilla = 0x0327;
// Each base is plain ASCII, so a letter already composed takes no second mark: "e", U+0301, U+0308
// gives 0x82 and the diaeresis is dropped.
constexpr Composition kCompositions[] = {
    {'C', kCedilla, 0x80},    {'u', kDiaeresis, 0x81}, {'e', kAcute, 0x82},
    {'a', kCircumflex, 0x83}, {'a', kDiaeresis, 0x84}, {'a', kGrave, 0x85},
    {'a', kRing, 0x86},       {'c', kCedilla, 0x87},   {'e', kCircumflex, 0x88},
    {'e', kDiaeresis, 0x89},  {'e', kGrave, 0x8A},     {'i', kDiaeresis, 0x8B},
    {'i', kCircumflex, 0x8C}, {'i', kGrave, 0x8D},     {'A', kDiaeresis, 0x8E},
    {'A', kRing, 0x8F},       {'E', kAcute, 0x90},     {'o', kCircumflex, 0x93},
    {'o', kDiaeresis, 0x94},  {'o', kGrave, 0x95},     {'u', kCircumflex, 0x96},
    {'u', kGrave, 0x97},      {'y', kDiaeresis, 0x98}, {'O', kDiaeresis, 0x99},
    {'U', kDiaeresis, 0x9A},  {'a', kAcute, 0xA0},     {'i', kAcute, 0xA1},
    {'o', kAcute, 0xA2},      {'u', kAcute, 0xA3},     {'n', kTilde, 0xA4},
    {'N', kTilde, 0xA5},
};

// The nearest ASCII of a character CP437 lacks, or null for none ("?").
const char* NearestAscii(char32_t cp) {
  // The caller has already asked PrintableCp437Byte, so only characters without a byte of their
  // own come here: U+00C0 takes entry 32, "A". The pointers returned are to literals or static
  // tables, so they stay valid and are not to be freed.
  if (cp >= 0xA0 && cp <= 0xFF) return kLatin1Ascii[cp - 0xA0];
  if (cp >= 0x100 && cp <= 0x17F) {
    // The function returns C strings, so each letter is stored with its own terminating zero;
    // static, because the pointer outlives the call.
    static constexpr std::array<char[2], 128> kSingle = [] {
      std::array<char[2], 128> letters{};
      for (std::size_t i = 0; i < 128; ++i) {
        letters[i][0] = kExtendedABase[i];
        letters[i][1] = '\0';
      }
      return letters;
    }();
    const std::size_t i = cp - 0x100;
    // U+0160 is entry 96, an "S"; U+0152 finds '*' and becomes "OE".
    return kExtendedABase[i] == '*' ? ExtendedATwoLetters(cp) : kSingle[i];
  }
  if (cp >= 0x2000 && cp <= 0x200A) return " ";  // the typographic spaces
  if (cp >= 0xFF01 && cp <= 0xFF5E) {            // full-width ASCII
    // U+FF01 to U+FF5E run in the order of "!" to "~", so the offset carries over: U+FF21 is entry
    // 32, and '!' + 32 is "A".
    static constexpr std::array<char[2], 94> kFullWidth = [] {
      std::array<char[2], 94> chars{};
      for (std::size_t i = 0; i < 94; ++i) {
        chars[i][0] = static_cast<char>('!' + i);
        chars[i][1] = '\0';
      }
      return chars;
    }();
    return kFullWidth[cp - 0xFF01];
  }
  switch (cp) {
    case 0x0192:
      return "f";
    case 0x01CD:
      return "A";
    case 0x01CE:
      return "a";
    case 0x0218:
      return "S";
    case 0x0219:
      return "s";
    case 0x021A:
      return "T";
    case 0x021B:
      return "t";
    case 0x02BC:
    case 0x02B9:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
      return "'";
    case 0x02C6:
      return "^";
    case 0x02DC:
      return "~";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return "-";
    case 0x2020:
      return "+";
    case 0x2022:
    case 0x2023:
    case 0x2043:
      return "*";
    case 0x2026:
      return "...";
    case 0x2039:
      return "<";
    case 0x203A:
      return ">";
    case 0x2044:
    case 0x2215:
      return "/";
    case 0x20AC:
      return "EUR";
    case 0x2116:
      return "No";
    case 0x2122:
      return "TM";
    case 0x2190:
      return "<-";
    case 0x2192:
      return "->";
    default:
      return nullptr;
  }
}

// Characters that stand for nothing: zero-width spaces and joiners, the byte-order mark.
bool Invisible(char32_t cp) {
  // The first range starts right after U+200A, the last of the spaces that NearestAscii turns into
  // a blank, and takes in the direction marks U+200E and U+200F.
  return (cp >= 0x200B && cp <= 0x200F) || cp == 0x2060 || cp == 0xFEFF;
}

bool CombiningMark(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE20 && cp <= 0xFE2F);
}

// One character off the front of text: its code point and length, or length 1 and -1 for a
// malformed byte.
std::pair<int32_t, std::size_t> DecodeOne(std::string_view text) {
  // Text must not be empty: the first byte is read without a test.
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t cp, least;
  // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and above only code points past U+10FFFF,
  // and 0x80 to 0xBF are continuation bytes, so none of them may lead.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, least = 0x10000;
  } else {
    return {-1, 1};
  }
  if (text.size() < length) return {-1, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xC0 | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates show only once all bits are in: E0 80 AF gives 0x2F, below the
  // 0x800 that three bytes must reach, and ED A0 80 gives 0xD800.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {static_cast<int32_t>(cp), length};
}

}  // namespace

bool IsAscii(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The high bits of 64 bytes at a time (a listing's lines are about 80).
  for (; i + 64 <= text.size(); i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(text.data() + i);
    // OR keeps a high bit set in whichever of the four blocks had it, so one test serves 64 bytes;
    // the loads accept unaligned addresses.
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(any) != 0) return false;
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    // Copied rather than read through a cast pointer, as the address may be unaligned. The mask
    // has the top bit of each byte, so byte order does not matter.
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  Utf8Check check;
  check.Add(text);
  // valid() alone would accept a text that ends inside a character, and IsUtf8Text() alone would
  // refuse pure ASCII. "\xC3" fails here, while an empty text passes.
  return check.valid() && (check.IsUtf8Text() || !check.sawNonAscii());
}

// need_ carries a character over the end of a piece: C3 leaves need_ at 1 and codePoint_ at 3, and
// A9 at the start of the next piece completes 0xE9. Once a byte is refused the verdict is final
// and later pieces are not looked at.
void Utf8Check::Add(std::string_view bytes) {
  if (!valid_) return;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Skipping is allowed only between characters; with continuation bytes still due, an ASCII
    // byte is an error and must reach the test below.
    if (need_ == 0) {
      // Runs of ASCII 64, then sixteen bytes at a time, to the first byte that is not: most of
      // every list.
#if defined(__SSE2__)
      // 128 bytes a turn, one test for them all.
      while (i + 128 <= bytes.size()) {
        const auto* p = reinterpret_cast<const __m128i*>(bytes.data() + i);
        const __m128i a =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        const __m128i b =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p + 4), _mm_loadu_si128(p + 5)),
                         _mm_or_si128(_mm_loadu_si128(p + 6), _mm_loadu_si128(p + 7)));
        // i stays at the start of this block, and the smaller steps below find the byte within it.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        i += 128;
      }
      while (i + 16 <= bytes.size()) {
        const auto* p = reinterpret_cast<const __m128i*>(bytes.data() + i);
        if (i + 64 <= bytes.size() &&
            _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                             _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)))) == 0) {
          i += 64;
          continue;
        }
        const int high = _mm_movemask_epi8(_mm_loadu_si128(p));
        if (high != 0) {
          // Bit k of the mask is byte k, so the count of trailing zeros is the number of ASCII
          // bytes before the first high one: a mask of 8 skips three. The mask must not be 0, for
          // which the builtin is undefined.
          i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
          break;
        }
        i += 16;
      }
#endif
      while (i + 8 <= bytes.size()) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
      if (i >= bytes.size()) break;
      const auto b = static_cast<unsigned char>(bytes[i++]);
      // An ASCII byte ahead of a high one in the same word, or among the last seven, goes singly
      // and returns to the fast loops.
      if (b < 0x80) continue;
      nonAscii_ = true;
      // The same lead bytes and least values as in DecodeOne; the two must change together, so
      // that text accepted here decodes there without a malformed byte.
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1, codePoint_ = b & 0x1F, least_ = 0x80;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2, codePoint_ = b & 0x0F, least_ = 0x800;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3, codePoint_ = b & 0x07, least_ = 0x10000;
      } else {
        valid_ = false;
        return;
      }
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i++]);
    if ((b & 0xC0) != 0x80) {
      valid_ = false;
      return;
    }
    codePoint_ = (codePoint_ << 6) | (b & 0x3F);
    // Tested only when the last continuation byte is in, since a partial value is still too small:
    // F4 90 80 80 passes byte by byte and is refused at the end as 0x110000.
    if (--need_ == 0 && (codePoint_ < least_ || codePoint_ > 0x10FFFF ||
                         (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF))) {
      valid_ = false;
      return;
    }
  }
}

// The CP437 bytes of U+0080 to U+00FF (0: none), the characters most lists hold.
constexpr std::array<unsigned char, 128> kLatin1Bytes = [] {
  std::array<unsigned char, 128> bytes{};
  for (std::size_t i = 0; i < 128; ++i) {
    // Glyphs beyond U+00FF, such as the box-drawing ones, are left to the binary search. 0 can
    // mean "none" because the bytes stored are 128 or more.
    if (kHighCodePoints[i] >= 0x80 && kHighCodePoints[i] <= 0xFF)
      bytes[kHighCodePoints[i] - 0x80] = static_cast<unsigned char>(128 + i);
  }
  return bytes;
}();

int PrintableCp437Byte(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  if (codePoint >= 0x80 && codePoint <= 0xFF) {
    // U+00E9 gives 0x82; U+00C0 has no byte and gives -1, not 0, which a caller would take for a
    // byte.
    const unsigned char byte = kLatin1Bytes[codePoint - 0x80];
    return byte != 0 ? byte : -1;
  }
  if (codePoint > 0xFFFF) return -1;
  const auto it = std::lower_bound(
      kByCodePoint.begin(), kByCodePoint.end(), codePoint,
      [](const Pair& p, char32_t cp) { return static_cast<char32_t>(p.codePoint) < cp; });
  // lower_bound gives the first entry not below the code point, which may be a neighbour or the
  // end, so equality has to be tested.
  if (it != kByCodePoint.end() && it->codePoint == codePoint) return it->byte;
  return -1;
}

// No state is kept between calls, so a character split over two calls comes out as malformed
// bytes; pieces must be cut between characters.
void AppendUtf8AsCp437(std::string_view utf8, std::string& out) {
  while (!utf8.empty()) {
    // A run of ASCII as it stands (control bytes included), eight bytes at a time.
    std::size_t run = 0;
    for (; run + 8 <= utf8.size(); run += 8) {
      uint64_t word;
      std::memcpy(&word, utf8.data() + run, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
    }
    // Finishes the run inside the word that stopped the loop above, or in the last seven bytes.
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80)
      ++run;
    if (run > 0) {
      out.append(utf8.substr(0, run));
      utf8.remove_prefix(run);
      // DecodeOne needs at least one byte.
      if (utf8.empty()) break;
    }
    const auto [cp, length] = DecodeOne(utf8);
    utf8.remove_prefix(length);
    if (cp < 0) {
      out += '?';
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);  // ASCII as it stands, control bytes included
    } else if (const int byte = PrintableCp437Byte(static_cast<char32_t>(cp)); byte >= 0) {
      out += static_cast<char>(byte);
    } else if (CombiningMark(static_cast<char32_t>(cp))) {
      if (!out.empty()) {
        // The last byte of out may come from before this call, so a mark that opens the text joins
        // the letter the caller left there. A mark without a match leaves out unchanged, and a
        // later one can still join the same letter.
        for (const Composition& c : kCompositions) {
          if (out.back() == c.base && c.mark == cp) {
            out.back() = static_cast<char>(c.byte);
            break;
          }
        }
      }
    } else if (Invisible(static_cast<char32_t>(cp))) {
      // nothing
    } else if (const char* ascii = NearestAscii(static_cast<char32_t>(cp))) {
      out += ascii;
    } else {
      out += '?';
    }
  }
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Only a starting size: the result can be longer than its source, as U+00BE is two bytes in and
  // "3/4" three out.
  out.reserve(utf8.size());
  AppendUtf8AsCp437(utf8, out);
  return out;
}

void ReplaceControlBytes(std::string& text) {
  auto replace = [](char& c) {
    // Compared unsigned: where char is signed, bytes from 128 up would be negative, count as below
    // 0x20 and be lost.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = b == '\t' ? ' ' : '?';
  };
  // Eight bytes at a time past words without one (a byte below 0x20, or 0x7F).
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  char* bytes = text.data();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // A byte of 0x7F becomes 0 here, so the test below can look for it as a byte less than 1.
    const uint64_t del = word ^ (0x7F * kOnes);
    // Subtracting n sets the top bit of a byte below n, and & ~ discards bytes that had it
    // already: 0x09 - 0x20 gives 0xE9 and is caught, 0x41 - 0x20 gives 0x21 and is not. A borrow
    // can also mark the byte above a caught one, so the loop below judges each byte again; a word
    // without control bytes is never marked.
    if (((((word - 0x20 * kOnes) & ~word) | ((del - kOnes) & ~del)) & kHigh) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j)
      replace(bytes[j]);
  }
  for (; i < text.size(); ++i)
    replace(bytes[i]);
}

}  // namespace dex
