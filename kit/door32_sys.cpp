/*
 * Turns the split lines of a DOOR32.SYS into session fields plus the comm type and handle. The
 * line count is checked before anything is indexed, so every later access by line number is in
 * range. Numeric lines go through Number, which parses and range-checks and throws through
 * Malformed; the accepted value is then narrowed by Clamped, by rounding or by a plain cast.
 * Fields are stored as their lines are read, so an error on a late line leaves the session partly
 * filled.
 */
#include "kit/door32_sys.h"

#include <charconv>
#include <climits>
#include <limits>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/text.h"

namespace dex {

namespace {

// Entry n - 1 names line n, so the order here must follow the file's line order.
constexpr const char* kLineNames[kDoor32SysLines] = {
    "comm type", "comm handle",    "connect speed", "BBS name",  "user record number", "real name",
    "alias",     "security level", "time left",     "emulation", "node number"};

std::string LineLabel(int n) {
  return "DOOR32.SYS line " + std::to_string(n) + " (" + kLineNames[n - 1] + ")";
}

// The line as a message shows it: quoted, cut short, control bytes as '?'.
std::string Shown(std::string_view text) {
  std::string shown;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would show as
  // '?' too.
  for (char c : text.substr(0, 24))
    shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (text.size() > 24) shown += "...";
  return "\"" + shown + "\"";
}

[[noreturn]] void Malformed(int n, std::string_view text, const std::string& wanted) {
  throw Error(kErrIllegalFunction, LineLabel(n) + " is " + Shown(text) + ", not " + wanted);
}

// A whole number as the packages write it: blanks around it, an optional minus sign, digits.
std::optional<long long> WholeNumber(std::string_view text) {
  text = TrimBlanksAndTabs(text);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves value untouched on overflow, so without this branch a 20-digit number would
  // read as 0.
  if (ec == std::errc::result_out_of_range) {
    value = text[0] == '-' ? LLONG_MIN : LLONG_MAX;  // clamped below
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    // Trailing text is refused: "4.5" stops at the point. So is "+5", as from_chars takes no plus
    // sign.
    return std::nullopt;
  }
  return value;
}

long long Number(const std::vector<std::string>& lines, int n, long long lo, long long hi,
                 const std::string& wanted) {
  std::optional<long long> v = WholeNumber(lines[n - 1]);
  if (!v || *v < lo || *v > hi) Malformed(n, lines[n - 1], wanted);
  return *v;
}

// Compares in long long before narrowing, so 99999 as int16_t gives 32767 instead of wrapping.
template <typename Int>
Int Clamped(long long v) {
  if (v < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
  if (v > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

}  // namespace

Door32Line ApplyDoor32Sys(const std::vector<std::string>& lines, DoorSessionRecord& session) {
  if (lines.size() < static_cast<std::size_t>(kDoor32SysLines)) {
    const int missing = static_cast<int>(lines.size()) + 1;
    throw Error(kErrInputPastEnd, "DOOR32.SYS ends after " + std::to_string(lines.size()) +
                                      " lines; line " + std::to_string(missing) + " (" +
                                      kLineNames[missing - 1] + ") is missing");
  }
  // Returns a reference, so bbs below views the caller's own string and not a temporary copy.
  auto line = [&](int n) -> const std::string& { return lines[n - 1]; };
  constexpr long long kAny = LLONG_MAX;
  Door32Line result;
  result.commType = static_cast<int>(Number(lines, 1, 0, 2, "0 (local), 1 (serial) or 2 (telnet)"));
  result.handle = static_cast<long>(Number(lines, 2, -1, INT_MAX, "-1 or a descriptor number"));
  session.connectSpeed = Clamped<int32_t>(Number(lines, 3, 0, kAny, "a speed"));
  session.portSpeed = session.connectSpeed;
  session.userRecordNumber = Clamped<int32_t>(Number(lines, 5, -kAny, kAny, "a number"));
  session.userName = !Trim(line(6)).empty() ? line(6) : line(7);
  session.securityLevel = Clamped<int16_t>(Number(lines, 8, -kAny, kAny, "a number"));
  long long timeLeft = Number(lines, 9, -kAny, kAny, "a number");
  // WWIV writes the seconds left on this line (60 times the minutes).
  const std::string_view bbs = TrimLeftBlanksAndTabs(line(4));
  if (bbs.size() >= 4 && EqualsNoCaseAscii(bbs.substr(0, 4), "WWIV")) {
    // Dividing as double keeps the fraction for the rounding, which takes halves to the even
    // neighbour: 90 seconds is 1.5 and gives 2, 150 is 2.5 and also gives 2.
    session.timeLimit = RoundToInt16(static_cast<double>(timeLeft) / 60.0);
  } else {
    session.timeLimit = Clamped<int16_t>(timeLeft);
  }
  session.graphics =
      Number(lines, 10, 0, 4, "0 (ASCII), 1 (ANSI), 2 (Avatar), 3 (RIP) or 4 (MaxGfx)") >= 1 ? 1
                                                                                             : 0;
  // A node out of range is refused, not clamped, so the cast cannot lose anything.
  session.node = static_cast<int16_t>(Number(lines, 11, 0, 32767, "a node number (0 to 32767)"));

  // The assignments from here on replace what an earlier fill left. Fields not named in this
  // function, such as boardName, dropKind and comPort, keep their values.
  session.pageLength = kDoor32PageLength;
  session.sysopName = kDoor32SysopName;
  session.city.clear();
  session.homePhone.clear();
  session.businessPhone.clear();
  session.password.clear();
  session.lastDateOn.clear();
  session.expirationDate.clear();
  session.timesOn = session.uploads = session.downloads = 0;
  session.usersFile.clear();
  return result;
}

}  // namespace dex
