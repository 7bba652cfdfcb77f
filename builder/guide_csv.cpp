#include "builder/guide_csv.h"

#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dex {

namespace {

// The columns dexbuild reads, by their names in the header.
enum Column { kName, kSysop, kAddress, kPort, kSshPort, kLocation, kModem, kSoftware, kColumns };
constexpr const char* kColumnNames[kColumns] = {"bbsName", "bbsSysop", "TelnetAddress", "bbsPort",
                                                "sshPort", "location", "Modem",         "software"};

// "Helsinki, , Finland": the parts that say something, joined again (in `out` when that
// changes anything).
std::string_view CleanPlace(std::string_view place, std::string& out) {
  // Most places say something between every two commas: they stand as they are. Each comma
  // (found by memchr: a place has few) has something but a blank before it, and after its
  // blanks something but a comma.
  bool clean = place.empty() || (place.front() != ',' && place.back() != ',');
  const char* p = place.data();
  const std::size_t n = place.size();
  for (auto* comma = static_cast<const char*>(clean && n > 0 ? std::memchr(p, ',', n) : nullptr);
       comma != nullptr;
       comma = static_cast<const char*>(std::memchr(comma + 1, ',', n - (comma + 1 - p)))) {
    const auto i = static_cast<std::size_t>(comma - p);  // neither first nor last
    std::size_t next = i + 1;
    while (next < n && p[next] == ' ')
      ++next;
    if (next == n || p[next] == ',' || p[i - 1] == ' ') {
      clean = false;
      break;
    }
  }
  if (clean) return place;
  out.clear();
  while (!place.empty()) {
    const std::size_t comma = place.find(',');
    const std::string_view part = Trim(place.substr(0, comma));
    if (!part.empty()) {
      if (!out.empty()) out += ", ";
      out += part;
    }
    if (comma == std::string_view::npos) break;
    place.remove_prefix(comma + 1);
  }
  return out;
}

// The Modem column without its numbers: what is left names the modem.
std::string WithoutNumbers(std::string_view text, const std::vector<std::string_view>& numbers) {
  std::string out;
  std::size_t at = 0;
  for (std::string_view n : numbers) {
    const auto start = static_cast<std::size_t>(n.data() - text.data());
    out.append(text.substr(at, start - at));
    out += ' ';
    at = start + n.size();
  }
  out.append(text.substr(at));
  return out;
}

// The commas, quotes and bytes outside printable ASCII of a line, a bit a byte in words of 64:
// made in one pass of sixteen bytes at a time, so that a field (a few bytes) is found without a
// search of its own. Lines longer than the masks go the scalar way.
class LineMasks {
 public:
  static constexpr std::size_t kWords =
      16;  // lines of up to 1,024 bytes: the guide's are about 150

  // False when the line is too long for the masks.
  bool Make(std::string_view line) {
    n_ = line.size();
    if (n_ > 64 * kWords) return false;
    words_ = (n_ + 63) / 64;
    odd_ = 0;
    const char* p = line.data();
#if defined(__SSE2__)
    std::size_t w = 0;
    for (; w * 64 + 64 <= n_; ++w) {  // whole words
      const Chunk a = Bits(p + w * 64), b = Bits(p + w * 64 + 16), c = Bits(p + w * 64 + 32),
                  d = Bits(p + w * 64 + 48);
      commas_[w] = Join(a.commas, b.commas, c.commas, d.commas);
      quotes_[w] = Join(a.quotes, b.quotes, c.quotes, d.quotes);
      odds_[w] = Join(a.odds, b.odds, c.odds, d.odds);
      odd_ |= odds_[w];
    }
    if (w < words_) {  // the last, not whole
      uint64_t commas = 0, quotes = 0, odds = 0;
      for (std::size_t k = 0, at = w * 64; at < n_; ++k, at += 16) {
        Chunk chunk;
        if (at + 16 <= n_) {
          chunk = Bits(p + at);
        } else if (n_ >= 16) {  // the line's last sixteen bytes, those masked before shifted out
          chunk = Bits(p + n_ - 16);
          const std::size_t shift = 16 - (n_ - at);
          chunk.commas >>= shift, chunk.quotes >>= shift, chunk.odds >>= shift;
        } else {
          char bytes[16] = {};
          std::memcpy(bytes, p, n_);
          chunk = Bits(bytes);
          chunk.odds &= (1u << n_) - 1;  // not the zeros after the line
        }
        commas |= uint64_t{chunk.commas} << (16 * k);
        quotes |= uint64_t{chunk.quotes} << (16 * k);
        odds |= uint64_t{chunk.odds} << (16 * k);
      }
      commas_[w] = commas, quotes_[w] = quotes, odds_[w] = odds;
      odd_ |= odds;
    }
#else
    for (std::size_t w = 0; w < words_; ++w)
      commas_[w] = quotes_[w] = odds_[w] = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      commas_[i / 64] |= uint64_t{b == ','} << (i % 64);
      quotes_[i / 64] |= uint64_t{b == '"'} << (i % 64);
      odds_[i / 64] |= uint64_t{b < 0x20 || b >= 0x7F} << (i % 64);
      odd_ |= b < 0x20 || b >= 0x7F;
    }
#endif
    commaWord_ = 0;
    commaBits_ = words_ > 0 ? commas_[0] : 0;
    return true;
  }

  // The commas in order: the next one not taken yet, or the line's size when none is left.
  std::size_t TakeComma() {
    while (commaBits_ == 0) {
      if (++commaWord_ >= words_) return n_;
      commaBits_ = commas_[commaWord_];
    }
    const std::size_t at = commaWord_ * 64 + static_cast<std::size_t>(__builtin_ctzll(commaBits_));
    commaBits_ &= commaBits_ - 1;
    return at;
  }
  // The commas before `from` are not taken (those of a quoted field).
  void SkipCommasTo(std::size_t from) {
    commaWord_ = from / 64;
    commaBits_ = commaWord_ < words_ ? commas_[commaWord_] & (~uint64_t{0} << (from % 64)) : 0;
  }
  // The first quote at or after `from`, or the line's size.
  std::size_t Quote(std::size_t from) const {
    if (from >= n_) return n_;
    std::size_t w = from / 64;
    uint64_t bits = quotes_[w] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++w == words_) return n_;
      bits = quotes_[w];
    }
    return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  }
  // Whether the line is all printable ASCII.
  bool printable() const {
    return odd_ == 0;
  }
  // Whether bytes [from, end) are (end > from).
  bool Printable(std::size_t from, std::size_t end) const {
    std::size_t w = from / 64;
    const std::size_t last = (end - 1) / 64;
    uint64_t bits = odds_[w] & (~uint64_t{0} << (from % 64));
    while (w < last && bits == 0)
      bits = odds_[++w];
    return w == last && (bits & (~uint64_t{0} >> (63 - (end - 1) % 64))) == 0;
  }

 private:
#if defined(__SSE2__)
  struct Chunk {
    uint32_t commas, quotes, odds;
  };
  static Chunk Bits(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Printable ASCII, 0x20 to 0x7E, is 0x21 to 0x7F one up: above 0x20 as a signed byte.
    const __m128i printable =
        _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
    return {static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')))),
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')))),
            static_cast<uint32_t>(_mm_movemask_epi8(printable)) ^ 0xFFFFu};
  }
  static uint64_t Join(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | uint64_t{b} << 16 | uint64_t{c} << 32 | uint64_t{d} << 48;
  }
#endif

  std::size_t n_ = 0, words_ = 0;
  uint64_t odd_ = 0;  // any byte not printable ASCII
  std::size_t commaWord_ = 0;
  uint64_t commaBits_ = 0;  // of commaWord_, those not taken
  uint64_t commas_[kWords], quotes_[kWords], odds_[kWords];
};

// A blank or a tab: one compare and one bit test.
bool Blank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= ' ' && ((uint64_t{1} << b) & (uint64_t{1} << ' ' | uint64_t{1} << '\t')) != 0;
}

// A line too long for the masks, field by field with searches of their own.
bool SplitLongLine(std::string_view line, std::vector<std::string_view>& fields,
                   std::string& unquoted) {
  unquoted.reserve(line.size());  // never more: the views into it stay valid
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && Blank(line[at]))
      ++at;
    std::string_view field;
    std::size_t comma;
    if (at < line.size() && line[at] == '"') {
      const std::size_t start = unquoted.size();
      ++at;
      for (;;) {
        const std::size_t quote = line.find('"', at);
        if (quote == std::string_view::npos) return false;
        unquoted.append(line.substr(at, quote - at));
        at = quote + 1;
        if (at < line.size() && line[at] == '"') {  // "" stands for a quote
          unquoted += '"';
          ++at;
          continue;
        }
        break;
      }
      // After a closing quote, anything up to the comma belongs to the field too.
      comma = line.find(',', at);
      unquoted.append(TrimBlanksAndTabs(
          line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
      field = std::string_view(unquoted).substr(start);
    } else {
      comma = line.find(',', at);
      field =
          line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    }
    fields.push_back(TrimBlanksAndTabs(field));
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

// SplitCsvLine, and in `printable` a bit for each of the first 64 fields whose bytes in the line
// are all printable ASCII (such a field needs no conversion).
bool SplitFields(std::string_view line, std::vector<std::string_view>& fields,
                 std::string& unquoted, uint64_t& printable) {
  unquoted.clear();
  printable = 0;
  LineMasks masks;
  if (!masks.Make(line)) {
    fields.clear();
    return SplitLongLine(line, fields, unquoted);
  }
  const std::size_t n = line.size();
  const char* p = line.data();
  // Room for a field after each comma, written in place (quoted commas leave some unused).
  // The fields written in place, in room the lines before left (at the end, only as many).
  std::size_t room = fields.size();
  std::string_view* out = fields.data();
  std::size_t count = 0;
  const bool linePrintable = masks.printable();
  std::size_t at = 0;
  for (;;) {
    std::size_t from = at;
    while (from < n && Blank(p[from]))
      ++from;
    if (count == room) {
      room = 2 * room + 16;
      fields.resize(room);
      out = fields.data();
    }
    std::size_t comma;
    if (from < n && p[from] == '"') {
      std::size_t quote = masks.Quote(from + 1);
      if (quote == n) {
        fields.resize(count);
        return false;
      }
      masks.SkipCommasTo(quote + 1);
      comma = masks.TakeComma();
      std::size_t end = comma;
      while (end > quote + 1 && Blank(p[end - 1]))
        --end;
      if (end == quote + 1 && (quote + 1 == n || p[quote + 1] != '"')) {
        // Most quoted fields stand in the line as they are: no "" inside, nothing after.
        std::size_t begin = from + 1;
        end = quote;
        while (begin < end && Blank(p[begin]))
          ++begin;
        while (end > begin && Blank(p[end - 1]))
          --end;
        out[count] = std::string_view(p + begin, end - begin);
      } else {
        unquoted.reserve(n);  // never more: the views into it stay valid
        const std::size_t start = unquoted.size();
        std::size_t in = from + 1;
        for (;;) {
          unquoted.append(p + in, quote - in);
          in = quote + 1;
          if (in < n && p[in] == '"') {  // "" stands for a quote
            unquoted += '"';
            quote = masks.Quote(++in);
            if (quote == n) {
              fields.resize(count);
              return false;
            }
            continue;
          }
          break;
        }
        // After a closing quote, anything up to the comma belongs to the field too.
        masks.SkipCommasTo(in);
        comma = masks.TakeComma();
        unquoted.append(TrimBlanksAndTabs(line.substr(in, comma - in)));
        out[count] = TrimBlanksAndTabs(std::string_view(unquoted).substr(start));
      }
    } else {
      comma = masks.TakeComma();
      std::size_t end = comma;
      while (end > from && Blank(p[end - 1]))
        --end;
      out[count] = std::string_view(p + from, end - from);
    }
    if (!linePrintable && count < 64 && (comma == at || masks.Printable(at, comma)))
      printable |= uint64_t{1} << count;
    ++count;
    if (comma == n) break;
    at = comma + 1;
  }
  if (linePrintable) printable = count < 64 ? (uint64_t{1} << count) - 1 : ~uint64_t{0};
  fields.resize(count);
  return true;
}

}  // namespace

bool SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& unquoted) {
  uint64_t printable;
  return SplitFields(line, fields, unquoted, printable);
}

bool IsGuideCsvHeader(std::string_view firstLine) {
  std::vector<std::string_view> fields;
  std::string unquoted;
  if (!SplitCsvLine(WithoutByteOrderMark(firstLine), fields, unquoted)) return false;
  bool name = false, address = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    name = name || EqualsNoCaseAscii(fields[i], "bbsName");
    address = address || EqualsNoCaseAscii(fields[i], "TelnetAddress");
  }
  return name && address;
}

void ReadGuideCsv(LineReader& reader, BoardList& boards, ListReading& reading) {
  std::string_view line;
  std::vector<std::string_view> fields;
  std::string unquoted;
  // The header: the first line that is not blank.
  bool header = false;
  while (!header && reader.Next(line)) {
    if (reader.number() == 1) line = WithoutByteOrderMark(line);
    header = !TrimBlanksAndTabs(line).empty();
  }
  if (!header) return;  // no line at all: no boards
  if (!SplitCsvLine(line, fields, unquoted)) {
    throw Error(kErrInputPastEnd, reading.shownPath + ":" + std::to_string(reader.number()) +
                                      ": the header line ends inside a quoted field.");
  }
  const std::size_t columns = fields.size();
  std::size_t column[kColumns];
  for (std::size_t c = 0; c < kColumns; ++c) {
    column[c] = columns;  // none
    for (std::size_t i = 0; i < columns; ++i) {
      if (EqualsNoCaseAscii(fields[i], kColumnNames[c])) {
        column[c] = i;
        break;
      }
    }
  }
  if (column[kName] == columns) {
    throw Error(kErrInputPastEnd, reading.shownPath + ":" + std::to_string(reader.number()) +
                                      ": the header names no bbsName column; this is not the "
                                      "Telnet & Dial-Up BBS Guide's CSV.");
  }

  // One converter a field, so that the views each gives stay valid together.
  ListText text(reading.utf8), nameText(reading.utf8), sysopText(reading.utf8),
      placeText(reading.utf8), softwareText(reading.utf8);
  BoardEntry entry;
  entry.list = reading.list;
  std::string place;
  uint64_t printable = 0;
  while (reader.Next(line)) {
    if (line.empty() || (Blank(line.front()) && TrimBlanksAndTabs(line).empty())) continue;
    const auto lineNumber = static_cast<uint32_t>(reader.number());
    ++reading.entries;
    if (reading.onEntry) reading.onEntry(reading.entries);
    if (!SplitFields(line, fields, unquoted, printable)) {
      reading.Warn(lineNumber, "the line ends inside a quoted field (an open quote); skipped.");
      continue;
    }
    const std::size_t count = fields.size();
    bool extra = false;
    for (std::size_t i = columns; i < count; ++i)
      extra = extra || !fields[i].empty();
    if (extra) {
      reading.Warn(lineNumber, std::to_string(count) + " fields where the header names " +
                                   std::to_string(columns) +
                                   " (a comma outside quotes?); skipped.");
      continue;
    }
    auto field = [&](Column c) -> std::string_view {
      return column[c] < count ? fields[column[c]] : std::string_view();
    };
    // A field of printable ASCII, trimmed already, is as ListText would give it.
    auto textOf = [&](ListText& converter, Column c) -> std::string_view {
      return column[c] < 64 && (printable >> column[c] & 1) ? field(c) : converter(field(c));
    };
    const std::string_view name = textOf(nameText, kName);
    if (name.empty()) {
      reading.Warn(lineNumber, "an entry with no name (bbsName); skipped.");
      continue;
    }
    std::string_view host = field(kAddress);
    if (host.size() >= 9 && host.front() == 't' && host.substr(0, 9) == "telnet://")
      host.remove_prefix(9);
    while (!host.empty() && host.back() == '/')
      host.remove_suffix(1);
    uint16_t port = 23, sshPort = 0;
    std::string_view portText = field(kPort);
    // "host:port" in the address column, when the port column is empty: one colon only.
    if (portText.empty() && !host.empty()) {
      if (const void* found = std::memchr(host.data(), ':', host.size())) {
        const auto colon = static_cast<std::size_t>(static_cast<const char*>(found) - host.data());
        if (host.find(':', colon + 1) == std::string_view::npos &&
            ParsePort(host.substr(colon + 1), port)) {
          portText = host.substr(colon + 1);
          host = host.substr(0, colon);
        }
      }
    }
    if (!host.empty()) {
      if (const char* fault = HostFault(host)) {
        reading.Warn(lineNumber, std::string(fault) + " in TelnetAddress; skipped.");
        continue;
      }
    }
    if (!portText.empty() && !ParsePort(portText, port)) {
      reading.Warn(lineNumber, "the bbsPort \"" + std::string(text(portText)) +
                                   "\" is not a port from 1 to 65535; skipped.");
      continue;
    }
    if (!field(kSshPort).empty() && !ParsePort(field(kSshPort), sshPort)) {
      reading.Warn(lineNumber, "the sshPort \"" + std::string(text(field(kSshPort))) +
                                   "\" is not a port from 1 to 65535; skipped.");
      continue;
    }
    const std::string_view modem = field(kModem);
    const std::vector<std::string_view> numbers =
        modem.empty() ? std::vector<std::string_view>() : FindPhoneNumbers(modem);
    if (host.empty() && numbers.empty()) {
      ++reading.notForCallers;
      continue;
    }

    entry.Reset();
    entry.line = lineNumber;
    SetNameAndSysop(entry.record, name, textOf(sysopText, kSysop));
    SetJoinedHours(entry.record, {CleanPlace(textOf(placeText, kLocation), place),
                                  textOf(softwareText, kSoftware)});
    entry.phoneText = SetPhone(entry.record, numbers);
    if (!numbers.empty()) {
      SetField(entry.record.baudSupport,
               BaudCodes(ModemCapsOfText(WithoutNumbers(modem, numbers))));
    }
    if (!host.empty()) {
      entry.AddService(ServiceProtocol::kTelnet, port, host);
      if (sshPort != 0) entry.AddService(ServiceProtocol::kSsh, sshPort, host);
    }
    reading.Add(boards, entry);
  }
}

}  // namespace dex
