// The drop files a board leaves for the door, as pure functions over their bytes and lines:
// the door configuration file, PCBOARD.DAT, the 128-byte PCBOARD.SYS record, the 400-byte record
// of PCBoard's users file and DOOR.SYS. Nothing here opens a file; kit/startup.cpp does that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "kit/door_session.h"

namespace dex {

inline constexpr std::size_t kPcboardSysLength = 128;  // bytes of PCBOARD.SYS the door reads
inline constexpr std::size_t kUserRecordLength = 400;  // one record of PCBoard's users file
inline constexpr int kDoorConfigLines = 3;
inline constexpr int kDoorSysLines = 35;     // DOOR.SYS lines the door reads; later ones ignored
inline constexpr int kPcboardDatLines = 91;  // PCBOARD.DAT lines the door may read

// The longest line of a drop or configuration file the door takes (a path of the longest a
// Linux path can be), without its line end. Drop files are read only as far as their lines used,
// DropFileReadLimit(lines) bytes at most, so a huge or endless file costs no memory.
inline constexpr std::size_t kMaxDropLineLength = 4096;
constexpr std::size_t DropFileReadLimit(std::size_t lines) {
  return 3 + lines * (kMaxDropLineLength + 2);  // a byte-order mark, lines with CR LF
}

// Text lines of a drop or configuration file. A UTF-8 byte-order mark at the start (some editors
// write one) is skipped. A line ends at CR LF or at a bare LF (Linux BBS packages write LF); a CR
// left at the end of a line is removed, a CR inside one is kept. A last line without an end is
// still a line. A Ctrl-Z (the DOS end-of-file mark) ends the text.
std::vector<std::string> SplitDropLines(std::string_view bytes);

// Throws dex::Error(kErrInputPastEnd), naming the file and the line ("DOOR.SYS line 1 is longer
// than 4096 bytes"), when one of the first `used` lines is longer than kMaxDropLineLength.
void CheckDropLineLengths(const std::vector<std::string>& lines, std::string_view fileName,
                          std::size_t used);

// A number as the drop files write it: leading blanks skipped, then the longest prefix made of
// an optional sign, digits and one decimal point; 0 when there is none ("38400 BPS" is 38400).
double NumericValue(std::string_view text);
// Its value rounded as RoundToInt16/32 do: halves to the even neighbour, and a value that does
// not fit clamped to the type's range (a drop file saying 99999 minutes gives 32767, not garbage).
inline int16_t Value16(std::string_view text) {
  return RoundToInt16(NumericValue(text));
}
inline int32_t Value32(std::string_view text) {
  return RoundToInt32(NumericValue(text));
}

// PCBoard's six-character YYMMDD date as MM/DD/YY.
std::string PcbDate(std::string_view yymmdd);

// Door configuration: line 1 dropDir, line 2 boardName, line 3 dropKind (1 or 2 when the number
// is that, else 0). Throws dex::Error(kErrInputPastEnd) when the file has fewer than three lines.
void ApplyDoorConfig(const std::vector<std::string>& lines, DoorSessionRecord& session);

// PCBOARD.DAT: returns false, taking nothing, when line 1 does not hold "14" (wrong version).
// Otherwise takes sysopName (line 2), usersFile (line 29) and node (0 when line 90 is "0", else
// the value of line 91). Throws dex::Error(kErrInputPastEnd) when the file ends before a line
// it needs.
bool ApplyPcboardDat(const std::vector<std::string>& lines, DoorSessionRecord& session);

// The PCBOARD.SYS record (at least 128 bytes after a UTF-8 byte-order mark, if one leads, else
// dex::Error(kErrInputPastEnd)): graphics, portSpeed, connectSpeed and comPort ("Local" at
// offset 18: 2400 and port 0), userRecordNumber, password, userName, timeLimit.
void ApplyPcboardSys(std::string_view record, DoorSessionRecord& session);

// The caller's users-file record (400 bytes, else dex::Error(kErrInputPastEnd)): city, phones,
// dates, securityLevel, timesOn, pageLength, uploads, downloads.
void ApplyUserRecord(std::string_view record, DoorSessionRecord& session);

// DOOR.SYS lines 1-35 into the session (usersFile from line 33; the DUMMYLOK.DAT probe is the
// caller's). Throws dex::Error(kErrInputPastEnd) when there are fewer than 35 lines.
void ApplyDoorSys(const std::vector<std::string>& lines, DoorSessionRecord& session);

}  // namespace dex
