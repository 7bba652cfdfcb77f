#include "builder/nodelist.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "builder/board_fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dex {

namespace {

// kCrcTables[k][b]: the CRC of byte b followed by k zero bytes, for eight bytes at a time
// ("slicing by eight"); kCrcTables[0] is the table of one byte at a time.
constexpr std::array<std::array<uint16_t, 256>, 8> kCrcTables = [] {
  std::array<std::array<uint16_t, 256>, 8> tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}();

enum class Keyword { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kUnknown };

Keyword KeywordOf(std::string_view field) {
  if (field.empty()) return Keyword::kNode;
  if (IsWordNoCase(field, "zone")) return Keyword::kZone;
  if (IsWordNoCase(field, "region")) return Keyword::kRegion;
  if (IsWordNoCase(field, "host")) return Keyword::kHost;
  if (IsWordNoCase(field, "hub")) return Keyword::kHub;
  if (IsWordNoCase(field, "pvt")) return Keyword::kPvt;
  if (IsWordNoCase(field, "hold")) return Keyword::kHold;
  if (IsWordNoCase(field, "down")) return Keyword::kDown;
  return Keyword::kUnknown;
}

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

long Number(std::string_view digits) {
  long n = 0;
  for (char c : digits)
    n = n * 10 + (c - '0');
  return n;
}

// A line's fields: views of it, split at commas. The fields are a few bytes each: a loop over
// the bytes costs less than a search for each. Their room only grows, so that filling it checks
// the room once a field and nothing else.
class Fields {
 public:
  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t i) const { return items_[i]; }

  void Split(std::string_view line) {
    const char* const base = line.data();
    const std::size_t size = line.size();
    // In locals: stores to the views could otherwise be the count's or the vector's own.
    std::string_view* out = items_.data();
    std::size_t count = 0, room = items_.size(), start = 0;
    auto field = [&](std::size_t end) {
      if (count == room) {
        items_.resize(2 * count + 16);
        out = items_.data();
        room = items_.size();
      }
      out[count++] = std::string_view(base + start, end - start);
      start = end + 1;
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    // The commas of sixteen bytes at a time, from a mask; the last bytes from the sixteen that
    // end the line, those before them taken out of the mask.
    const __m128i comma = _mm_set1_epi8(',');
    auto commas = [&](std::size_t from) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    };
    for (; at + 16 <= size; at += 16) {
      for (unsigned mask = commas(at); mask != 0; mask &= mask - 1)
        field(at + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
    if (at < size && size >= 16) {
      const std::size_t from = size - 16;
      for (unsigned mask = commas(from) >> (at - from) << (at - from); mask != 0; mask &= mask - 1)
        field(from + static_cast<std::size_t>(__builtin_ctz(mask)));
      at = size;
    }
#endif
    for (; at < size; ++at) {
      if (base[at] == ',') field(at);
    }
    field(size);
    count_ = count;
  }

 private:
  std::vector<std::string_view> items_;
  std::size_t count_ = 0;
};

// TrimBlanksTabs for the fields of a nodelist, which mostly have no blanks about them: those
// pass with a look at their ends.
__attribute__((noinline)) std::string_view TrimmedSlowly(std::string_view field) {
  return TrimBlanksTabs(field);
}
inline std::string_view Trimmed(std::string_view field) {
  if (field.empty() || (field.front() != ' ' && field.front() != '\t' && field.back() != ' ' &&
                        field.back() != '\t')) {
    return field;
  }
  return TrimmedSlowly(field);
}

// Underscores are the list's blanks: those of a record field made blanks, sixteen bytes at a
// time, the last sixteen overlapping the ones before (a blank stays a blank).
template <std::size_t N>
void Unblank(std::array<char, N>& field) {
#if defined(__SSE2__)
  static_assert(N >= 16);
  const __m128i underscore = _mm_set1_epi8('_'), toBlank = _mm_set1_epi8('_' ^ ' ');
  auto unblank16 = [&](std::size_t at) {
    auto* p = reinterpret_cast<__m128i*>(field.data() + at);
    const __m128i bytes = _mm_loadu_si128(p);
    _mm_storeu_si128(
        p, _mm_xor_si128(bytes, _mm_and_si128(_mm_cmpeq_epi8(bytes, underscore), toBlank)));
  };
  for (std::size_t at = 0; at + 16 <= N; at += 16)
    unblank16(at);
  if (N % 16 != 0) unblank16(N - 16);
#else
  for (char& c : field) {
    if (c == '_') c = ' ';
  }
#endif
}

// A number of 0 to 65535 written at `out`; the end of its digits.
char* PutNumber(char* out, long n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0)
    *out++ = digits[--count];
  return out;
}

uint64_t WordAt(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}
const uint64_t kUnpublishedHead = WordAt("unpublis"), kUnpublishedTail = WordAt("ublished");

bool Unpublished(std::string_view phone) {
  // "unpublished" in any case: its 11 bytes as two words of 8 that overlap, letters folded to
  // lower case (as IsWordNoCase does).
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  for (std::size_t at = 0; at + 11 <= phone.size(); ++at) {
    if ((phone[at] | 0x20) == 'u' && (WordAt(phone.data() + at) | kBlanks) == kUnpublishedHead &&
        (WordAt(phone.data() + at + 3) | kBlanks) == kUnpublishedTail) {
      return true;
    }
  }
  // No digits, or "000-..." forms (and all zeros), stand for no number too.
  std::size_t digits = 0;
  bool zerosFirst = true, allZeros = true;
  for (char c : phone) {
    if (c < '0' || c > '9') continue;
    if (digits < 3 && c != '0') zerosFirst = false;
    if (c != '0') allZeros = false;
    ++digits;
  }
  return digits == 0 || (digits >= 3 && zerosFirst) || allZeros;
}

// A system name that is a host name ("bbs.example.net"): the host of ITN when no flag names one.
bool IsHostName(std::string_view name) {
  if (name.find('.') == std::string_view::npos || name.front() == '.' || name.back() == '.') {
    return false;
  }
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  return true;
}

}  // namespace

namespace {

// x^e mod the CRC's polynomial (x^16 + x^12 + x^5 + 1).
constexpr uint64_t PowerModCrc(int e) {
  uint32_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

#if defined(__x86_64__)
// The CRC of n bytes (n >= 64, a multiple of 16) from `crc`, folded 64 bytes a pass with
// carry-less multiplication: each 16 bytes, read as a polynomial, stands for itself times x^128
// (the bytes that follow), which modulo the polynomial is a product of its halves with x^192
// and x^128 mod it. Four blocks at once, so that the multiplications overlap; what is left is
// 16 bytes whose CRC is the one of all of them.
#define DEX_CRC_TARGET __attribute__((target("pclmul,ssse3")))
// 16 bytes as a polynomial: the first byte's top bit its highest term.
DEX_CRC_TARGET inline __m128i LoadBlock(const unsigned char* at) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}
// a times x^(64 + the bits k moves it by): its halves times k's halves.
DEX_CRC_TARGET inline __m128i Fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

DEX_CRC_TARGET uint16_t FoldedCrc(uint16_t crc, const unsigned char* p, std::size_t n,
                                  const std::array<uint16_t, 256>& table) {
  const __m128i by64 = _mm_set_epi64x(PowerModCrc(512 + 64), PowerModCrc(512));
  const __m128i by16 = _mm_set_epi64x(PowerModCrc(128 + 64), PowerModCrc(128));
  // The CRC so far is the same as its bytes added to the first two.
  __m128i a0 = _mm_xor_si128(LoadBlock(p), _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
  __m128i a1 = LoadBlock(p + 16), a2 = LoadBlock(p + 32), a3 = LoadBlock(p + 48);
  std::size_t at = 64;
  for (; at + 64 <= n; at += 64) {
    a0 = _mm_xor_si128(Fold(a0, by64), LoadBlock(p + at));
    a1 = _mm_xor_si128(Fold(a1, by64), LoadBlock(p + at + 16));
    a2 = _mm_xor_si128(Fold(a2, by64), LoadBlock(p + at + 32));
    a3 = _mm_xor_si128(Fold(a3, by64), LoadBlock(p + at + 48));
  }
  __m128i a = _mm_xor_si128(Fold(a0, by16), a1);
  a = _mm_xor_si128(Fold(a, by16), a2);
  a = _mm_xor_si128(Fold(a, by16), a3);
  for (; at < n; at += 16)
    a = _mm_xor_si128(Fold(a, by16), LoadBlock(p + at));
  unsigned char last[16];
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(last),
      _mm_shuffle_epi8(a, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  crc = 0;
  for (unsigned char byte : last)
    crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
  return crc;
}

#undef DEX_CRC_TARGET

const bool kHasCarrylessMultiply = __builtin_cpu_supports("pclmul");
#endif

}  // namespace

void Crc16::Add(std::string_view bytes) {
  uint16_t crc = crc_;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  const auto& t = kCrcTables;
#if defined(__x86_64__)
  if (n >= 128 && kHasCarrylessMultiply) {
    const std::size_t folded = n & ~std::size_t{15};
    crc = FoldedCrc(crc, p, folded, t[0]);
    p += folded;
    n -= folded;
  }
#endif
  for (; n >= 8; p += 8, n -= 8) {
    crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^
                                t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; ++p, --n)
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
  crc_ = crc;
}

bool LooksLikeNodelist(std::string_view head) {
  head = WithoutByteOrderMark(head);
  std::string_view first = head.substr(0, head.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.substr(0, 2) == ";A" && LowerAscii(first).find("nodelist") != std::string::npos) {
    return true;
  }
  // Else the first line that is not a comment must be an entry.
  while (!head.empty() && head.front() == ';') {
    const std::size_t nl = head.find('\n');
    if (nl == std::string_view::npos) return false;
    head.remove_prefix(nl + 1);
  }
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Seven fields or more; the first two read where they lie (every build looks at a line of
  // each list: no room taken for its fields).
  if (std::count(line.begin(), line.end(), ',') < 6) return false;
  const std::size_t comma1 = line.find(','), comma2 = line.find(',', comma1 + 1);
  return KeywordOf(line.substr(0, comma1)) != Keyword::kUnknown &&
         AllDigits(line.substr(comma1 + 1, comma2 - comma1 - 1));
}

std::optional<uint16_t> StatedNodelistCrc(std::string_view firstLine) {
  const std::size_t colon = firstLine.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = TrimBlanksAndTabs(firstLine.substr(colon + 1));
  if (!AllDigits(digits) || Number(digits) > 65535) return std::nullopt;
  return static_cast<uint16_t>(Number(digits));
}

void ReadNodelist(LineReader& reader, std::optional<uint16_t> crcOfText, BoardList& boards,
                  ListReading& reading) {
  // One converter a field, so that the views each gives stay valid together.
  ListText text(reading.utf8), sysopText(reading.utf8), placeText(reading.utf8);
  BoardEntry entry;
  entry.list = reading.list;
  Fields fields;
  // The node's address, "zone:net/node": the "zone:net/" before it kept while they stay.
  char written[24];  // each number at most 65535
  char* prefixEnd = written;
  long zone = -1, net = 0, writtenZone = -1, writtenNet = -1;
  std::string_view line;
  while (reader.Next(line)) {
    const auto lineNumber = static_cast<uint32_t>(reader.number());
    if (lineNumber == 1) {
      line = WithoutByteOrderMark(line);
      if (line.substr(0, 2) == ";A" && crcOfText.has_value()) {
        const std::optional<uint16_t> stated = StatedNodelistCrc(line);
        if (stated.has_value() && *stated != *crcOfText) {
          reading.Warn(lineNumber, "the nodelist's CRC is " + std::to_string(*crcOfText) +
                                       ", not the " + std::to_string(*stated) +
                                       " its first line states: it was changed after it was "
                                       "made; built all the same.");
        }
      }
    }
    if (line.empty() || line.front() == ';') continue;
    fields.Split(line);
    ++reading.entries;
    if (reading.onEntry) reading.onEntry(reading.entries);
    if (fields.size() < 7) {
      reading.Warn(lineNumber, "a nodelist line of " + std::to_string(fields.size()) +
                                   (fields.size() == 1 ? " field" : " fields") +
                                   ", fewer than 7; skipped.");
      continue;
    }
    const Keyword keyword = KeywordOf(Trimmed(fields[0]));
    if (keyword == Keyword::kUnknown) {
      reading.Warn(lineNumber, "the keyword \"" + std::string(text(fields[0])) +
                                   "\" is none of a nodelist's; skipped.");
      continue;
    }
    const std::string_view numberText = Trimmed(fields[1]);
    if (!AllDigits(numberText) || Number(numberText) > 65535) {
      reading.Warn(lineNumber, "the node number \"" + std::string(text(fields[1])) +
                                   "\" is no number; skipped.");
      continue;
    }
    const long number = Number(numberText);
    long node = number;
    if (keyword == Keyword::kZone) {
      zone = net = number;
      node = 0;
    } else if (keyword == Keyword::kRegion || keyword == Keyword::kHost) {
      net = number;
      node = 0;
    }
    if (zone != writtenZone || net != writtenNet) {
      prefixEnd = written;
      if (zone >= 0) {
        prefixEnd = PutNumber(prefixEnd, zone);
        *prefixEnd++ = ':';
      }
      prefixEnd = PutNumber(prefixEnd, net);
      *prefixEnd++ = '/';
      writtenZone = zone;
      writtenNet = net;
    }
    const std::string_view address(written,
                                   static_cast<std::size_t>(PutNumber(prefixEnd, node) - written));
    if (keyword == Keyword::kDown) {
      ++reading.notForCallers;
      continue;
    }

    // The flags: after a lone "U" come the user flags, which name nothing a caller uses.
    bool mailOnly = false, allHours = false, telnet = false;
    std::string_view itnHost, inaHost;
    uint16_t port = 23;
    bool badPort = false;
    ModemCaps caps;
    for (std::size_t i = 7; i < fields.size(); ++i) {
      const std::string_view flag = Trimmed(fields[i]);
      if (flag == "U") break;
      // The flag's name in upper case; the names that mean something are a few letters long.
      // Its colon found on the way (a flag is a few bytes: no call to search it).
      char folded[8];
      std::size_t colon = 0;
      for (; colon < flag.size() && flag[colon] != ':'; ++colon) {
        if (colon < sizeof folded) folded[colon] = UpperAscii(flag[colon]);
      }
      const std::string_view upper =
          colon <= sizeof folded ? std::string_view(folded, colon) : std::string_view("?");
      const std::string_view value =
          colon == flag.size() ? std::string_view() : flag.substr(colon + 1);
      if (upper == "MO") {
        mailOnly = true;
      } else if (upper == "CM") {
        allHours = true;
      } else if (upper == "INA") {
        inaHost = value;
      } else if (upper == "ITN") {
        telnet = true;
        // ITN, ITN:port, ITN:host, ITN:host:port
        const std::size_t second = value.rfind(':');
        std::string_view host = value, portText;
        if (second != std::string_view::npos) {
          host = value.substr(0, second);
          portText = value.substr(second + 1);
        } else if (AllDigits(value)) {
          host = {};
          portText = value;
        }
        if (!portText.empty() && !ParsePort(portText, port)) badPort = true;
        itnHost = host;
      } else {
        AddNodelistModemFlag(upper, caps);
      }
    }
    if (mailOnly) {
      ++reading.notForCallers;
      continue;
    }
    if (badPort) {
      reading.Warn(lineNumber, "the ITN flag of " + std::string(address) +
                                   " names a port that is not one from 1 to 65535; skipped.");
      continue;
    }
    std::string_view host = !itnHost.empty() ? itnHost : inaHost;
    if (telnet && host.empty() && IsHostName(fields[2])) host = fields[2];
    if (!telnet) host = {};
    if (!host.empty()) {
      if (const char* fault = HostFault(host)) {
        reading.Warn(lineNumber,
                     std::string(fault) + " for " + std::string(address) + "; skipped.");
        continue;
      }
    }
    const std::string_view phone = Trimmed(fields[5]);
    std::vector<std::string_view> numbers;
    if (!Unpublished(phone)) numbers = FindPhoneNumbers(phone);
    if (numbers.empty() && host.empty()) {
      ++reading.notForCallers;  // neither a number nor a telnet address
      continue;
    }

    entry.Reset();
    entry.line = lineNumber;
    SetNameAndSysop(entry.record, text(fields[2]), sysopText(fields[4]));
    Unblank(entry.record.bbsSysopName);
    SetJoinedHours(entry.record, {placeText(fields[3]), allHours ? "24 hours" : ""});
    Unblank(entry.record.hoursFeatures);
    entry.phoneText = SetPhone(entry.record, numbers, /*countryCodeFirst=*/true);
    if (!numbers.empty()) {
      const std::string_view baud = Trimmed(fields[6]);
      if (AllDigits(baud)) AddBaudRate(Number(baud), caps);
      SetField(entry.record.baudSupport, BaudCodes(caps));
    }
    if (!host.empty()) entry.AddService(ServiceProtocol::kTelnet, port, host);
    entry.entryName.assign(address);
    reading.Add(boards, entry);
  }
}

}  // namespace dex
