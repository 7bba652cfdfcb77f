/*
 * Draws the two status rows at the bottom of the local screen and keeps the clock on them current.
 * Full redraws go through PutRows, which puts the cursor back where the door's output left it. The
 * session's statusMainShown ties the methods together: only page 0 has the clock column, so the
 * periodic refresh and its due time apply only while that page is up.
 */
#include "kit/status_line.h"

#include <cstdint>
#include <string>

#include "base/text.h"
#include "drivers/screen.h"
#include "kit/door_session.h"
#include "kit/session_clock.h"

namespace dex {

namespace {

constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
// Follows from page 0's layout: 41 caller columns, 26 blanks, a five-character start time and 2
// blanks make 74.
constexpr int kClockColumn = 74;
// Node, speed and name together fill columns 0-40 of the main page, so the clock stays put.
constexpr std::size_t kCallerColumns = 41;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

// Text that is too long comes back whole, so a six-digit speed widens the part before the name and
// the name gives way.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

void StatusLine::PutRows(const std::string& top, const std::string& bottom) {
  int saved = screen_.CursorGet();
  screen_.ScreenClearRows(23, 24, kStatusAttribute);
  // A cursor position is row * 256 + column, so this is row 23, column 0.
  screen_.CursorSet(23 * 256);
  screen_.ScreenPutText(top);
  screen_.CursorSet(24 * 256);
  screen_.ScreenPutText(bottom);
  screen_.CursorSet(saved);
}

void StatusLine::ShowStatusLine(int page) {
  auto& s = session_;
  if (page != 0 && page != 2 && page != 4) return;
  s.currentClock = clock_.ClockText();
  switch (page) {
    case 0: {
      std::string caller =
          RightAligned(std::to_string(s.node), 2) + " (" +
          (s.local == 1 ? std::string("Local") : RightAligned(std::to_string(s.connectSpeed), 5)) +
          ") ";
      // A name longer than its 30 columns is cut, and so is one that a long speed pushes on.
      caller +=
          Padded(s.userName, caller.size() < kCallerColumns ? kCallerColumns - caller.size() : 0);
      std::string top = caller + std::string(26, ' ') + s.startClock + "  " + s.currentClock;
      std::string bottom = " " + s.lastDateOn + "  TO =" + NumberText(s.timesOn) +
                           "    Level =" + NumberText(s.securityLevel) +
                           "    U =" + NumberText(s.uploads) + "    D =" + NumberText(s.downloads) +
                           "      [End]=Keys";
      PutRows(top, bottom);
      s.statusMainShown = 1;
      break;
    }
    case 2:
      PutRows("            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat",
              "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time");
      s.statusMainShown = 0;
      break;
    case 4:
      // The password is never shown: a mask of the password field's width stands for it.
      PutRows(" " + Padded(s.city, 29) + "   Home : " + s.homePhone + "   Bus : " + s.businessPhone,
              " Pwrd : " + std::string(12, '*') + "     Subscription : " + s.expirationDate +
                  "       Page :" + NumberText(s.pageLength));
      s.statusMainShown = 0;
      break;
  }
}

void StatusLine::ShowSysopNote(const std::string& top, const std::string& bottom) {
  PutRows(top, bottom);
  session_.statusMainShown = 0;
}

void StatusLine::UpdateStatusClock(int32_t now) {
  if (!clockStarted_) {
    lastRefresh_ = now;
    clockStarted_ = true;
    return;
  }
  // Returns without moving lastRefresh_, so an overdue clock is repainted on the first call after
  // page 0 returns.
  if (session_.statusMainShown == 0) return;
  // Widened so the subtraction cannot overflow; 59 seconds is too soon, 60 repaints.
  if (static_cast<int64_t>(now) - lastRefresh_ < 60) return;
  lastRefresh_ = now;
  session_.currentClock = clock_.ClockText();
  int saved = screen_.CursorGet();
  screen_.CursorSet(23 * 256 + kClockColumn);
  screen_.ScreenPutText(session_.currentClock);
  screen_.CursorSet(saved);
}

int64_t StatusLine::StatusClockDueMillis() const {
  if (!clockStarted_ || session_.statusMainShown == 0) return -1;
  // A refresh at second 100 is next due at 160000. Widening comes first because the product soon
  // exceeds 32 bits.
  return (static_cast<int64_t>(lastRefresh_) + 60) * 1000;
}

}  // namespace dex
