#include "builder/guide_csv.h"

#include <cstdint>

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
  // Most places say something between every two commas: they stand as they are.
  bool clean = place.empty() || (place.front() != ',' && place.back() != ',');
  for (std::size_t comma = place.find(','); clean && comma != std::string_view::npos;
       comma = place.find(',', comma + 1)) {
    const std::size_t next = place.find_first_not_of(' ', comma + 1);
    clean = next != std::string_view::npos && place[next] != ',' &&
            (comma == 0 || place[comma - 1] != ' ');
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

// The fields of a line up to the first quoted one, split at the commas found from a mask of
// sixteen bytes at a time (a field is a few bytes: a search of its own for each would cost more
// than the field), each trimmed of blanks and tabs. Returns where the quoted field begins, or
// npos when the line has none; a line too long for the masks is all left to the caller (0).
std::size_t SplitPlainFields(std::string_view line, std::vector<std::string_view>& fields) {
  constexpr std::size_t kWords = 16;  // lines of up to 1,024 bytes: the guide's are about 150
  if (line.size() > 64 * kWords) return 0;
  uint64_t commas[kWords] = {};
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= line.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    commas[i / 64] |=
        uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)))}
        << (i % 64);
  }
#endif
  for (; i < line.size(); ++i)
    commas[i / 64] |= uint64_t{line[i] == ','} << (i % 64);
  auto nextComma = [&](std::size_t from) {
    std::size_t word = from / 64;
    uint64_t bits = commas[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word == kWords) return std::string_view::npos;
      bits = commas[word];
    }
    return word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  };
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  for (;;) {
    std::size_t from = start;
    while (from < line.size() && blank(line[from]))
      ++from;
    if (from < line.size() && line[from] == '"') return start;
    const std::size_t next = from < line.size() ? nextComma(from) : std::string_view::npos;
    std::size_t end = next == std::string_view::npos ? line.size() : next;
    while (end > from && blank(line[end - 1]))
      --end;
    fields.push_back(line.substr(from, end - from));
    if (next == std::string_view::npos) return std::string_view::npos;
    start = next + 1;
  }
}

}  // namespace

bool SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& unquoted) {
  fields.clear();
  unquoted.clear();
  unquoted.reserve(line.size());  // never more: the views into it stay valid
  std::size_t at = SplitPlainFields(line, fields);
  if (at == std::string_view::npos) return true;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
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
  while (reader.Next(line)) {
    if (TrimBlanksAndTabs(line).empty()) continue;
    const auto lineNumber = static_cast<uint32_t>(reader.number());
    ++reading.entries;
    if (reading.onEntry) reading.onEntry(reading.entries);
    if (!SplitCsvLine(line, fields, unquoted)) {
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
    const std::string_view name = nameText(field(kName));
    if (name.empty()) {
      reading.Warn(lineNumber, "an entry with no name (bbsName); skipped.");
      continue;
    }
    std::string_view host = field(kAddress);
    if (host.substr(0, 9) == "telnet://") host.remove_prefix(9);
    while (!host.empty() && host.back() == '/')
      host.remove_suffix(1);
    uint16_t port = 23, sshPort = 0;
    std::string_view portText = field(kPort);
    // "host:port" in the address column, when the port column is empty.
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos &&
                                                   portText.empty() && host.find(':') == colon &&
                                                   ParsePort(host.substr(colon + 1), port)) {
      portText = host.substr(colon + 1);
      host = host.substr(0, colon);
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
    const std::vector<std::string_view> numbers = FindPhoneNumbers(modem);
    if (host.empty() && numbers.empty()) {
      ++reading.notForCallers;
      continue;
    }

    entry.Reset();
    entry.line = lineNumber;
    SetNameAndSysop(entry.record, name, sysopText(field(kSysop)));
    SetJoinedHours(entry.record, {CleanPlace(placeText(field(kLocation)), place),
                                  softwareText(field(kSoftware))});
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
