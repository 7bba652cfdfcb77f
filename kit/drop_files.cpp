/*
 * Turns drop files into fields of a DoorSessionRecord owned by the caller. Text files are first
 * cut by SplitDropLines, and the Apply functions pick lines by position; the two binary records
 * are read at fixed byte offsets. Each Apply function checks the length before its first
 * assignment, so input that is too short throws and leaves the session as it was. Fields a source
 * does not hold keep their earlier values, so several sources can fill one record, and where they
 * overlap the later call wins. Numbers in text are read leniently: text without one counts as 0,
 * not as an error.
 */
#include "kit/drop_files.h"

#include <charconv>
#include <limits>

#include "base/error.h"
#include "base/text.h"

namespace dex {

namespace {

// The UTF-8 byte-order mark that some editors put first in a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Fixed-width text field of a record, with the padding blanks on the right removed.
std::string Field(std::string_view record, std::size_t offset, std::size_t width) {
  // substr throws only when the offset is past the end, so the callers check the record's length
  // before they take fields.
  return std::string(TrimRight(record.substr(offset, width)));
}

// The record's bytes exactly as stored (dates, speeds: their numbers are read afterwards).
std::string_view Raw(std::string_view record, std::size_t offset, std::size_t width) {
  return record.substr(offset, width);
}

// A 16-bit signed little-endian integer, as PCBoard writes them.
int16_t Int16At(std::string_view record, std::size_t offset) {
  // Going through uint8_t stops a byte of 0x80 or more from being sign-extended into the other
  // half. Bytes 34 12 give 0x1234, and FB FF give 0xFFFB, which is -5.
  auto lo = static_cast<uint8_t>(record[offset]);
  auto hi = static_cast<uint8_t>(record[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

uint8_t ByteAt(std::string_view record, std::size_t offset) {
  return static_cast<uint8_t>(record[offset]);
}

[[noreturn]] void EndsEarly(const char* file, std::size_t got, std::size_t needed,
                            const char* unit) {
  throw Error(kErrInputPastEnd, std::string(file) + " ends after " + std::to_string(got) + " " +
                                    unit + "; the door reads " + std::to_string(needed));
}

}  // namespace

std::vector<std::string> SplitDropLines(std::string_view bytes) {
  // Input shorter than three bytes gives a shorter substr, which cannot equal the mark, so no
  // length test is needed.
  if (bytes.substr(0, 3) == kByteOrderMark) bytes.remove_prefix(3);
  std::size_t eof = bytes.find('\x1a');
  // The cut is made before splitting, so a Ctrl-Z right after a line end adds no empty last line.
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t lf = bytes.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(pos, end - pos);
    // One CR at most is removed: "a\r\r\n" gives "a\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Stepping past the LF ends the loop when the text ends with one, so "a\n" is one line and not
    // two.
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  return lines;
}

void CheckDropLineLengths(const std::vector<std::string>& lines, std::string_view fileName,
                          std::size_t used) {
  // Lines from index `used` on are not measured, so an over-long line that no one reads causes no
  // error.
  for (std::size_t i = 0; i < lines.size() && i < used; ++i) {
    if (lines[i].size() > kMaxDropLineLength) {
      throw Error(kErrInputPastEnd, std::string(fileName) + " line " + std::to_string(i + 1) +
                                        " is longer than " + std::to_string(kMaxDropLineLength) +
                                        " bytes");
    }
  }
}

// The prefix is marked out by hand and only then converted. A second point, an exponent letter or
// a blank ends it: "1.2.3" gives 1.2 and "1 2" gives 1.
double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // The sign is kept apart because from_chars refuses a leading plus.
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  bool point = false, digits = false, nonZeroBeforePoint = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      // Remembers whether the whole part has a digit above 0, which later tells a number too large
      // from one too small.
      if (!point && c != '0') nonZeroBeforePoint = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point gets this far without a digit and counts as 0.
  if (!digits) return 0.0;
  std::string_view number = text.substr(start, i - start);
  double value = 0.0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                   std::chars_format::fixed);
  (void)end;
  // The same error code stands for both ends of the range. 400 nines have a nonzero whole part and
  // become the largest double; "0." with 400 zeros and a 1 does not, and becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // Hundreds of digits: far beyond any field, and clamped by the rounding anyway.
    value = nonZeroBeforePoint ? std::numeric_limits<double>::max() : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::string PcbDate(std::string_view yymmdd) {
  std::string d(yymmdd.substr(0, 6));
  // Short input is padded with blanks so that the three substr calls stay in range: "9003" gives
  // "03/  /90".
  d.resize(6, ' ');
  return d.substr(2, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 2);
}

void ApplyDoorConfig(const std::vector<std::string>& lines, DoorSessionRecord& session) {
  if (lines.size() < kDoorConfigLines) {
    EndsEarly("The door configuration file", lines.size(), kDoorConfigLines, "lines");
  }
  session.dropDir = lines[0];
  session.boardName = lines[1];
  // The kind is rounded before it is compared, so " 1.4" counts as 1, while "11" is neither 1 nor
  // 2 and gives 0.
  const int16_t kind = Value16(lines[2]);
  session.dropKind = kind == 1 || kind == 2 ? kind : 0;
}

bool ApplyPcboardDat(const std::vector<std::string>& lines, DoorSessionRecord& session) {
  if (lines.empty()) EndsEarly("PCBOARD.DAT", 0, 1, "lines");
  // The version test comes before the length test, so a short file of another version returns
  // false instead of throwing. "14" may stand anywhere in the line.
  if (lines[0].find("14") == std::string::npos) return false;
  const std::size_t needed = (lines.size() >= 90 && lines[89] == "0") ? 90 : 91;
  if (lines.size() < needed) EndsEarly("PCBOARD.DAT", lines.size(), needed, "lines");
  session.sysopName = lines[1];
  session.usersFile = lines[28];
  session.node = needed == 90 ? 0 : Value16(lines[90]);
  return true;
}

void ApplyPcboardSys(std::string_view record, DoorSessionRecord& session) {
  // The mark is removed before the length test and the reads, since every offset counts from the
  // byte after it.
  if (record.substr(0, 3) == kByteOrderMark) record.remove_prefix(3);
  if (record.size() < kPcboardSysLength) {
    EndsEarly("PCBOARD.SYS", record.size(), kPcboardSysLength, "bytes");
  }
  session.graphics = record[11] == 'Y' ? 1 : 0;
  session.portSpeed = Value32(Raw(record, 13, 5));
  // The comparison is exact, so "LOCAL" takes the other branch, where its speed reads as 0 and the
  // port comes from byte 125.
  if (Raw(record, 18, 5) == "Local") {
    session.connectSpeed = 2400;
    session.comPort = 0;
  } else {
    session.connectSpeed = Value32(Raw(record, 18, 5));
    // Byte 125 is a text digit, not a binary value: '2' gives port 2.
    session.comPort = Value16(Raw(record, 125, 1));
  }
  session.userRecordNumber = Int16At(record, 23);
  session.password = Field(record, 40, 12);
  session.userName = Field(record, 84, 25);
  session.timeLimit = Int16At(record, 109);
}

void ApplyUserRecord(std::string_view record, DoorSessionRecord& session) {
  if (record.size() < kUserRecordLength) {
    EndsEarly("The users file record", record.size(), kUserRecordLength, "bytes");
  }
  session.city = Field(record, 25, 24);
  session.businessPhone = Field(record, 61, 13);
  session.homePhone = Field(record, 74, 13);
  session.lastDateOn = PcbDate(Raw(record, 87, 6));
  // Read as unsigned, so a stored 200 stays 200 instead of turning negative.
  session.securityLevel = ByteAt(record, 107);
  session.timesOn = Int16At(record, 108);
  session.pageLength = ByteAt(record, 110);
  session.uploads = Int16At(record, 111);
  session.downloads = Int16At(record, 113);
  session.expirationDate = PcbDate(Raw(record, 185, 6));
}

void ApplyDoorSys(const std::vector<std::string>& lines, DoorSessionRecord& session) {
  if (lines.size() < kDoorSysLines) EndsEarly("DOOR.SYS", lines.size(), kDoorSysLines, "lines");
  auto line = [&](int n) -> const std::string& { return lines[n - 1]; };
  // "COM1:" (or "COM1" as some packages write it): the port is the 4th character.
  session.comPort = line(1).size() >= 4 ? Value16(line(1).substr(3, 1)) : 0;
  session.connectSpeed = Value32(line(2));
  session.node = Value16(line(4));
  // The connect speed has to be set before this point, because 'N' copies it. Only the first
  // letter counts, and an empty line falls through to Value32 and gives 0.
  if (!line(5).empty() && line(5)[0] == 'N') {
    session.portSpeed = session.connectSpeed;
  } else if (!line(5).empty() && line(5)[0] == 'Y') {
    session.portSpeed = 19200;  // "locked port" in the old layout: the classic locked rate
  } else {
    session.portSpeed = Value32(line(5));
  }
  session.userName = line(10);
  session.city = line(11);
  session.homePhone = line(12);
  session.businessPhone = line(13);
  session.password = TrimField(line(14));
  session.securityLevel = Value16(line(15));
  session.timesOn = Value32(line(16));
  session.lastDateOn = line(17);
  session.timeLimit = Value16(line(19));
  // Only exactly "GR" turns colour on; "gr" and "GR " do not.
  session.graphics = line(20) == "GR" ? 1 : 0;
  session.pageLength = Value16(line(21));
  session.expirationDate = line(25);
  session.uploads = Value32(line(28));
  session.downloads = Value32(line(29));
  session.usersFile = line(33);
  session.sysopName = line(35);
}

}  // namespace dex
