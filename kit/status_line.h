// The sysop's two status rows (23 and 24) of the local screen; never sent to the caller.
#pragma once

#include <cstdint>
#include <string>

namespace dex {

class ScreenModel;
class SessionClock;
struct DoorSessionRecord;

class StatusLine {
 public:
  StatusLine(ScreenModel& screen, DoorSessionRecord& session, const SessionClock& clock)
      : screen_(screen), session_(session), clock_(clock) {}

  void ShowStatusLine(int page);  // 0 main page, 2 key legend, 4 caller details
  // Two rows of the sysop's own in place of a page, until the next page is shown (the clock of
  // the main page stops meanwhile).
  void ShowSysopNote(const std::string& top, const std::string& bottom);
  // The main page's clock, rewritten at most once a minute; the first call starts it.
  void UpdateStatusClock(int32_t now);
  // When the clock of the main page is rewritten next (monotonic milliseconds), or -1 while it
  // is not running.
  int64_t StatusClockDueMillis() const;

 private:
  void PutRows(const std::string& top, const std::string& bottom);

  ScreenModel& screen_;
  DoorSessionRecord& session_;
  const SessionClock& clock_;
  bool clockStarted_ = false;  // started at the first poll
  int32_t lastRefresh_ = 0;
};

}  // namespace dex
