// How an entry of today's lists becomes the four fields of a ListingRecord, whatever list it
// comes from: the phone (North American numbers as "(760) 330-2600", so that the area-code
// search finds them), the name and sysop, place and software, and modem codes in the 1990
// listing's style that the modem-class tests class rightly.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "listing/formats.h"

namespace dex {

// The phone text of a board that has no dial-up number: it sorts apart from every number, and
// characters 2 to 4 ("nte") are no area code a caller can type.
inline constexpr std::string_view kNoNumberPhone = "Internet only";

// In line, two words compared: asked of every record several times a build.
inline bool HasDialUpNumber(const ListingRecord& record) {
  static_assert(kNoNumberPhone.size() < kPhoneWidth && kPhoneWidth == 14);
  constexpr std::array<char, kPhoneWidth> kPadded = [] {
    std::array<char, kPhoneWidth> padded{};
    padded.fill(' ');
    kNoNumberPhone.copy(padded.data(), kNoNumberPhone.size());
    return padded;
  }();
  uint64_t a, b, x, y;
  std::memcpy(&a, record.phone.data(), 8);
  std::memcpy(&b, record.phone.data() + 6, 8);
  std::memcpy(&x, kPadded.data(), 8);
  std::memcpy(&y, kPadded.data() + 6, 8);
  return a != x || b != y;
}

// The dial-up numbers written in a free text ("760-330-2600 (AMISXE/AMISXE)", "+554831984696",
// two numbers with "/" between), each as written: a run of digits, blanks, "+", "-", "." and
// parentheses holding at least seven digits.
std::vector<std::string_view> FindPhoneNumbers(std::string_view text);

// A North American number as "(AAA) EEE-NNNN", or empty when the number is not one: ten digits
// (area code and exchange each beginning with 2 to 9), or eleven beginning with the country code
// 1 ("1-760-330-2600", "+1 760 330 2600"). With countryCodeFirst (an FTN nodelist, whose numbers
// always begin with their country code) only the eleven-digit form counts.
std::string NanpPhone(std::string_view number, bool countryCodeFirst = false);

// The record's phone for the numbers of an entry (none: kNoNumberPhone): the first one, North
// American ones reformatted, others as written and cut to 14. Returns the whole phone text for
// the side file when the record does not hold all of it (a number cut short, a second number:
// the numbers joined with " / "), else an empty text.
std::string SetPhone(ListingRecord& record, const std::vector<std::string_view>& numbers,
                     bool countryCodeFirst = false);

// What a board's modem supports, as a list says it.
struct ModemCaps {
  bool b300 = false, b1200 = false, b2400 = false, b9600 = false;
  bool usr = false, hay = false, tel = false, mic = false, evi = false;
  bool v32 = false, mnp = false;
  bool any() const {
    return b300 || b1200 || b2400 || b9600 || usr || hay || tel || mic || evi || v32 || mnp;
  }
};

// An FTN nodelist's modem flag (HST, H14, H16 give USR; H96 HAY; PEP TEL; V32, V32B, V34 v.32
// and 9600; MNP, V42, V42B MNP) added to caps; other flags change nothing.
void AddNodelistModemFlag(std::string_view flag, ModemCaps& caps);
// A nodelist's baud field (the node's top speed) added to caps.
void AddBaudRate(long baud, ModemCaps& caps);
// The modem words of a free text (the guide's Modem column, its numbers taken out): speeds
// ("2400", "9600", "14.4k", "28.8", "33.6", "V.32bis", "V.34", "V.90"), protocols ("MNP",
// "V.42bis") and brands ("HST", "Courier", "U.S. Robotics", "Hayes", "Telebit", "PEP",
// "Microcom", "Fastcomm").
ModemCaps ModemCapsOfText(std::string_view text);

// The baudSupport text for caps in the 1990 style, at most 17 characters: "12/24/96-USR V32
// MNP". A brand always comes as the 9600-baud brand after "96-". When everything does not
// fit, the 1200 and 2400 codes go first, then the blanks between the parts.
std::string BaudCodes(const ModemCaps& caps);

// Text of a list for a record field: UTF-8 converted to CP437 when the list is UTF-8, control
// bytes replaced, blanks trimmed on both sides. The view lasts until the next call.
class ListText {
 public:
  explicit ListText(bool utf8) : utf8_(utf8) {}
  std::string_view operator()(std::string_view raw);
  bool utf8() const { return utf8_; }

 private:
  bool utf8_;
  std::string buffer_;
};

// "Name - Sysop" (the sysop left out where there is none) into bbsSysopName, cut at 60.
void SetNameAndSysop(ListingRecord& record, std::string_view name, std::string_view sysop);
// The parts that are not empty joined with " - " into hoursFeatures, cut at 62.
void SetJoinedHours(ListingRecord& record, std::initializer_list<std::string_view> parts);

// Whether every byte of w is `low` to 126: adding 0x80 - low sets a byte's top bit from low on,
// adding 1 from 127 on. Neither carries out of a byte below 128, and a byte from 128 on fails on
// its own top bit whatever the carries did.
inline bool AllBytesWithin(uint64_t w, unsigned low) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  return ((w + (0x80 - low) * kOnes) & ~(w + kOnes) & ~w & kHigh) == kHigh;
}

// Every byte `low` (at most 0x80) to 126, eight bytes at a time (the last eight overlapping the
// ones before); four to seven bytes as two fours that overlap. In line: the readers ask it of
// most fields to keep them off the general text paths.
inline bool AllWithin(std::string_view text, unsigned low) {
  const char* p = text.data();
  const std::size_t n = text.size();
  uint64_t w;
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 <= n; at += 8) {
      std::memcpy(&w, p + at, 8);
      if (!AllBytesWithin(w, low)) return false;
    }
    std::memcpy(&w, p + n - 8, 8);
    return AllBytesWithin(w, low);
  }
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return AllBytesWithin(first | uint64_t{last} << 32, low);
  }
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < low || b >= 0x7F) return false;
  }
  return true;
}

// What is wrong with a host name from a list, or null when nothing is: it must be 1 to 255
// characters of printable ASCII without blanks.
const char* HostFault(std::string_view host);
// A port number 1 to 65535 written in decimal (blanks around it allowed); false otherwise.
bool ParsePort(std::string_view text, uint16_t& port);
// The same for a text already trimmed of blanks and tabs: 1 to 5 digits, 1 to 65535. In line:
// a SyncTERM list asks it of every Port line.
inline bool ParseTrimmedPort(std::string_view text, uint16_t& port) {
  if (text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    const uint32_t digit = static_cast<unsigned char>(c) - uint32_t{'0'};
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}
// A UTF-8 byte-order mark taken off the front of a list's first line.
std::string_view WithoutByteOrderMark(std::string_view line);

// The name of a SyncTERM entry as the "Name" and "Name (SSH)" sections of one board share it:
// without a protocol (telnet, ssh, rlogin) in parentheses at its end, in lower case.
std::string MergeNameOf(std::string_view sectionName);
// The same without making it: the name without its "(protocol)", trimmed, letter case kept.
std::string_view MergeNameView(std::string_view sectionName);

// Text without the blanks after it, eight at a time: for the blank-padded fields of a record.
inline std::string_view WithoutPadding(std::string_view text) {
  std::size_t end = text.size();
  for (; end >= 8; end -= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + end - 8, 8);
    if (word != 0x2020202020202020ull) break;
  }
  while (end > 0 && text[end - 1] == ' ')
    --end;
  return text.substr(0, end);
}

// Blanks and tabs off both ends of a list's text, in line: called for every key and value.
inline std::string_view TrimBlanksTabs(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
    ++begin;
  // Keys padded to a column ("Address        =") lose their blanks eight at a time.
  for (; end - begin >= 8; end -= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + end - 8, 8);
    if (word != 0x2020202020202020ull) break;
  }
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  return text.substr(begin, end - begin);
}

// Whether text is `lower` (lower-case ASCII letters only) without regard to case: each byte
// with its 0x20 bit set, which only the two cases of a letter share with it.
inline bool IsWordNoCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] | 0x20) != lower[i]) return false;
  }
  return true;
}

// ASCII letters in lower case, other bytes unchanged.
std::string LowerAscii(std::string_view text);

}  // namespace dex
