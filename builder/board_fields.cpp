/*
 * Turns the parts of a board list's entry into the fixed-width, blank-padded fields of a
 * ListingRecord. Phone text goes through FindPhoneNumbers to SetPhone, which tries NanpPhone on
 * the first number. Modem words or nodelist flags gather in a ModemCaps, which BaudCodes writes
 * out as a short code text. Names and hours are joined straight into their fields by FieldWriter.
 * The functions keep nothing between calls, but a ListText owns a buffer that its results may
 * point into.
 */
#include "builder/board_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "builder/cp437_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dex {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool PhoneChar(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == ' ' || c == '(' || c == ')';
}

std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    if (Contains(text, piece)) return true;
  }
  return false;
}

// Whether text holds the number as a number of its own ("2400", not the "2400" of "12400").
bool HasNumber(std::string_view text, std::string_view number) {
  // A refused match moves the search on by one byte only: in "12400 2400" the match at 1 fails and
  // the one at 6 counts.
  for (std::size_t at = text.find(number); at != std::string_view::npos;
       at = text.find(number, at + 1)) {
    // A point before the match refuses it as a digit does, but a point after it does not, so
    // "2400." at the end of a sentence still counts.
    const bool before = at > 0 && (IsDigit(text[at - 1]) || text[at - 1] == '.');
    const std::size_t end = at + number.size();
    const bool after = end < text.size() && IsDigit(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

bool HasAnyNumber(std::string_view text, std::initializer_list<std::string_view> numbers) {
  for (std::string_view number : numbers) {
    if (HasNumber(text, number)) return true;
  }
  return false;
}

bool IsPrintableAscii(std::string_view text) {
  return AllWithin(text, 0x20);
}

// Every byte '!' to '~': sixteen at a time where the text is that long (the last sixteen
// overlapping the ones before), else as AllWithin tells.
bool PrintableWithoutBlank(std::string_view text) {
#if defined(__SSE2__)
  if (text.size() >= 16) {
    // '!' to '~' are 0x22 to 0x7F one up: above 0x21 as signed bytes.
    auto all = [](const char* p) {
      // One up, DEL becomes -128 and 0xFF becomes 0 as signed bytes, so a single comparison
      // refuses them together with the blank and the other bytes from 128 on.
      const __m128i up =
          _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(1));
      return _mm_movemask_epi8(_mm_cmpgt_epi8(up, _mm_set1_epi8(0x21))) == 0xFFFF;
    };
    // Strictly less, so that the last sixteen bytes are left to the load after the loop: 32 bytes
    // take one round here, 33 take two.
    for (std::size_t at = 0; at + 16 < text.size(); at += 16) {
      if (!all(text.data() + at)) return false;
    }
    return all(text.data() + text.size() - 16);
  }
#endif
  return AllWithin(text, 0x21);
}

// Whether any byte is below 0x20 or is 0x7F, eight at a time.
bool HasControlByte(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto any = [](uint64_t w) {
    const uint64_t del = w ^ (0x7F * kOnes);
    // The first half finds bytes below 0x20, the second a zero byte in del, which is a 0x7F in w.
    // A borrow can mark the byte above wrongly, but it starts only at a byte that is itself a hit,
    // so the answer for the whole word holds.
    return ((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHigh) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (any(word)) return true;
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

// The views point into text, which must outlive them.
std::vector<std::string_view> FindPhoneNumbers(std::string_view text) {
  std::vector<std::string_view> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!PhoneChar(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && PhoneChar(text[end]))
      ++end;
    std::string_view run = text.substr(at, end - at);
    at = end;
    // Blanks and stray punctuation around the number are not part of it; an opening
    // parenthesis stays when it has its closing one (an area code).
    while (!run.empty() && !IsDigit(run.front()) && run.front() != '+' &&
           !(run.front() == '(' && run.find(')') != std::string_view::npos)) {
      run.remove_prefix(1);
    }
    // A run may end in the parenthesis of a remark: "760-330-2600 (" before "AMISXE" is cut back
    // to its last digit.
    while (!run.empty() && !IsDigit(run.back()))
      run.remove_suffix(1);
    if (DigitsOf(run).size() >= 7) numbers.push_back(run);
  }
  return numbers;
}

std::string NanpPhone(std::string_view number, bool countryCodeFirst) {
  const std::string digits = DigitsOf(number);
  // Ten digits after a "+" begin with some country's code, so they must not be read as an area
  // code and number.
  const bool plus = TrimLeft(number).substr(0, 1) == "+";
  std::string_view national;
  if (digits.size() == 11 && digits[0] == '1') {
    national = std::string_view(digits).substr(1);
  } else if (digits.size() == 10 && !plus && !countryCodeFirst) {
    national = digits;
  } else {
    return {};
  }
  // Index 0 begins the area code and index 3 the exchange: "7603302600" has '7' and '3' there and
  // becomes "(760) 330-2600".
  if (national[0] < '2' || national[3] < '2') return {};
  return "(" + std::string(national.substr(0, 3)) + ") " + std::string(national.substr(3, 3)) +
         "-" + std::string(national.substr(6));
}

std::string SetPhone(ListingRecord& record, const std::vector<std::string_view>& numbers,
                     bool countryCodeFirst) {
  if (numbers.empty()) {
    static constexpr std::array<char, kPhoneWidth> kNoNumber = [] {
      std::array<char, kPhoneWidth> padded{};
      padded.fill(' ');
      kNoNumberPhone.copy(padded.data(), kNoNumberPhone.size());
      return padded;
    }();
    // HasDialUpNumber compares all 14 bytes with the same padded text, so the padding here must
    // stay blanks.
    record.phone = kNoNumber;
    return {};
  }
  const std::string nanp = NanpPhone(numbers.front(), countryCodeFirst);
  const std::string_view first = nanp.empty() ? numbers.front() : std::string_view(nanp);
  SetField(record.phone, first);
  // The width is judged after reformatting: a North American number fills exactly 14 and needs no
  // side text, while "+44 (0)20 7946 0000" is 19 long and is returned whole.
  if (numbers.size() == 1 && first.size() <= kPhoneWidth) return {};
  std::string whole;
  for (std::string_view n : numbers) {
    if (!whole.empty()) whole += " / ";
    whole += n;
  }
  return whole;
}

// Flags are only ever set, so several flags and AddBaudRate may come in any order. The 1200 and
// 2400 speeds are left to AddBaudRate.
void AddNodelistModemFlag(std::string_view flag, ModemCaps& caps) {
  if (flag == "HST" || flag == "H14" || flag == "H16") {
    caps.usr = caps.b9600 = true;
  } else if (flag == "H96") {
    caps.hay = caps.b9600 = true;
  } else if (flag == "PEP") {
    caps.tel = caps.b9600 = true;
  } else if (flag == "V32" || flag == "V32B" || flag == "V34") {
    caps.v32 = caps.b9600 = true;
  } else if (flag == "MNP" || flag == "V42" || flag == "V42B") {
    caps.mnp = true;
  }
}

void AddBaudRate(long baud, ModemCaps& caps) {
  // Only an exact 300 counts here, while the faster speeds include the slower ones from 1200 up:
  // 2400 sets b1200 and b2400.
  if (baud == 300) caps.b300 = true;
  if (baud >= 1200) caps.b1200 = true;
  if (baud >= 2400) caps.b2400 = true;
  if (baud >= 9600) caps.b9600 = true;
}

ModemCaps ModemCapsOfText(std::string_view text) {
  std::string upper = UpperAscii(text);
  // "V.32bis" and "V32bis" are one word.
  std::string t;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == '.' && i > 0 && upper[i - 1] == 'V') continue;
    t += upper[i];
  }
  ModemCaps caps;
  // A speed above 9600 is taken as a sign of V.32 even where no protocol is named: "ZyXEL 19.2"
  // comes out as "12/24/96 V32".
  const bool v32 = ContainsAny(t, {"V32", "V34", "V90", "V92", "56K"}) ||
                   HasAnyNumber(t, {"14.4", "14400", "19.2", "19200", "21.6", "26.4", "28.8",
                                    "28800", "31.2", "33.6", "33600", "56000"});
  caps.v32 = v32;
  caps.b9600 =
      v32 || HasNumber(t, "9600") || ContainsAny(t, {"HST", "PEP", "COURIER", "TRAILBLAZER"});
  caps.mnp = ContainsAny(t, {"MNP", "V42"});
  // Each speed takes in the one above it, so b9600 must be settled first, then b2400, then b1200.
  caps.b2400 = caps.b9600 || HasNumber(t, "2400");
  caps.b1200 = caps.b2400 || HasNumber(t, "1200");
  caps.b300 = HasNumber(t, "300");
  // A brand is a 9600-baud brand: named with a 9600-baud speed, or by a name only such modems
  // carry.
  caps.usr = ContainsAny(t, {"HST", "COURIER"}) ||
             (caps.b9600 && ContainsAny(t, {"USR", "U.S. ROBOTICS", "US ROBOTICS", "USROBOTICS"}));
  caps.hay = Contains(t, "V-SERIES") || (caps.b9600 && Contains(t, "HAYES"));
  caps.tel = ContainsAny(t, {"TELEBIT", "TRAILBLAZER", "PEP"});
  caps.mic = caps.b9600 && Contains(t, "MICROCOM");
  caps.evi = caps.b9600 && ContainsAny(t, {"FASTCOMM", "EVI"});
  // "V-SERIES" and "TELEBIT" set a brand without naming a speed, so the speeds are filled in
  // afterwards.
  if (caps.usr || caps.hay || caps.tel || caps.mic || caps.evi) {
    caps.b9600 = caps.b2400 = caps.b1200 = true;
  }
  return caps;
}

std::string BaudCodes(const ModemCaps& caps) {
  std::string brands;
  auto brand = [&](bool has, const char* key) {
    if (!has) return;
    if (!brands.empty()) brands += '/';
    brands += key;
  };
  brand(caps.usr, "USR");
  brand(caps.hay, "HAY");
  brand(caps.mic, "MIC");
  brand(caps.evi, "EVI");
  brand(caps.tel, "TEL");
  const bool b9600 = caps.b9600 || !brands.empty() || caps.v32;

  auto compose = [&](bool with1200, bool with2400, bool blanks) {
    std::string speeds;
    auto speed = [&](bool has, const char* code) {
      if (!has) return;
      if (!speeds.empty() && speeds.back() != '/') speeds += '/';
      speeds += code;
    };
    // The 300 code brings its own slash, which speed() sees and does not double: 300 and 1200 give
    // "3/12".
    if (caps.b300) speeds = "3/";
    speed(with1200 && caps.b1200, "12");
    speed(with2400 && caps.b2400, "24");
    speed(b9600, "96");
    if (!brands.empty()) speeds += "-" + brands;
    const char* gap = blanks ? " " : "";
    if (caps.v32) speeds += (speeds.empty() ? "" : gap) + std::string("V32");
    if (caps.mnp) speeds += (speeds.empty() ? "" : gap) + std::string("MNP");
    return speeds;
  };
  // From fullest to shortest, the first that fits wins: "12/24/96-USR V32 MNP" is 20 characters,
  // and without the 12 it is exactly 17.
  for (std::string codes : {compose(true, true, true), compose(false, true, true),
                            compose(false, false, true), compose(false, false, false)}) {
    if (codes.size() <= kBaudWidth) return codes;
  }
  // With five brands even the shortest form is too long and loses its end: "96-USR/HAY/MIC/EV",
  // with V32 and MNP gone too.
  return compose(false, false, false).substr(0, kBaudWidth);
}

// The result may be a view of raw itself rather than of buffer_, so raw must also stay alive while
// it is used.
std::string_view ListText::operator()(std::string_view raw) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!raw.empty() && (blank(raw.front()) || blank(raw.back()))) raw = TrimBlanksAndTabs(raw);
  // Most of a list is printable ASCII, which stands as it is.
  if (IsPrintableAscii(raw)) return raw;
  if (!HasControlByte(raw)) {
    // Bytes from 128 on, no control byte: a CP437 text stands as it is (trimmed already), and
    // the conversion of a UTF-8 one makes none.
    if (!utf8_) return raw;
    buffer_.clear();
    AppendUtf8AsCp437(raw, buffer_);
    return Trim(buffer_);
  }
  if (utf8_ && !IsAscii(raw)) {
    buffer_.clear();
    AppendUtf8AsCp437(raw, buffer_);
  } else {
    buffer_.assign(raw);
  }
  // Done after the conversion and on the copy, as raw is the caller's. A tab inside the text
  // becomes a blank, and an escape byte a "?".
  ReplaceControlBytes(buffer_);
  return Trim(buffer_);
}

namespace {

template <std::size_t N>
constexpr std::array<char, N> kBlankField = [] {
  std::array<char, N> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// Pieces written one after the other into a fixed field, cut at its width, the rest blank (a
// copy of a blank field of its size, which needs no call).
template <std::size_t N>
class FieldWriter {
 public:
  // The whole field is blanked first, so pieces must not be views of the field being written.
  explicit FieldWriter(std::array<char, N>& field) : field_(field) { field_ = kBlankField<N>; }
  void Add(std::string_view piece) {
    // used_ never passes N, so the subtraction cannot wrap; once the field is full, further pieces
    // add nothing.
    const std::size_t n = std::min(piece.size(), N - used_);
    if (n > 0) std::memcpy(field_.data() + used_, piece.data(), n);
    used_ += n;
  }
  // " - " between two parts, in line.
  void AddDash() {
    // With fewer than three bytes left, Add writes as much of the dash as fits.
    if (used_ + 3 <= N) {
      field_[used_ + 1] = '-';  // the blanks around it are there already
      used_ += 3;
    } else {
      Add(" - ");
    }
  }

 private:
  std::array<char, N>& field_;
  std::size_t used_ = 0;
};

}  // namespace

void SetNameAndSysop(ListingRecord& record, std::string_view name, std::string_view sysop) {
  FieldWriter writer(record.bbsSysopName);
  writer.Add(name);
  if (!sysop.empty()) {
    writer.AddDash();
    writer.Add(sysop);
  }
}

void SetJoinedHours(ListingRecord& record, std::initializer_list<std::string_view> parts) {
  FieldWriter writer(record.hoursFeatures);
  bool first = true;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!first) writer.AddDash();
    writer.Add(part);
    first = false;
  }
}

const char* HostFault(std::string_view host) {
  // Asked first because an empty text would pass PrintableWithoutBlank. The texts returned are
  // literals, which the caller must not free.
  if (host.empty()) return "no address";
  if (host.size() > 255) return "an address longer than 255 characters";
  if (!PrintableWithoutBlank(host)) {
    return "an address with a blank or a character that is not ASCII";
  }
  return nullptr;
}

bool ParsePort(std::string_view text, uint16_t& port) {
  // Trimming is skipped when both ends are digits. An empty text goes on unread and fails as the
  // value 0, and port keeps its old value on failure.
  if (!text.empty() && (!IsDigit(text.front()) || !IsDigit(text.back())))
    text = TrimBlanksAndTabs(text);
  return ParseTrimmedPort(text, port);
}

std::string_view WithoutByteOrderMark(std::string_view line) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  return line;
}

std::string_view MergeNameView(std::string_view sectionName) {
  std::string_view name = WithoutPadding(sectionName);
  if (!name.empty() && name.back() == ')') {
    const std::size_t open = name.rfind('(');
    if (open != std::string_view::npos) {
      // The last byte is ')', so open is at most size - 2 and the length cannot wrap: "Name (SSH)"
      // has size 10 and open 5, which leaves 3 characters.
      const std::string_view word =
          TrimBlanksAndTabs(name.substr(open + 1, name.size() - open - 2));
      if (EqualsNoCaseAscii(word, "telnet") || EqualsNoCaseAscii(word, "ssh") ||
          EqualsNoCaseAscii(word, "rlogin")) {
        // One suffix at most is taken off, and other words stay: "Name (Ohio)" is returned whole.
        name = TrimRight(name.substr(0, open));
      }
    }
  }
  return name;
}

std::string MergeNameOf(std::string_view sectionName) {
  return LowerAscii(MergeNameView(sectionName));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 128 on fall outside the range whether char is signed or not, so accented letters
    // keep their case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace dex
