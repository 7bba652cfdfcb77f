// Session guards: the time limit with its warning, inactivity, and the time credit for the
// sysop's chat and shell, worked out on the session's record. The console acts on what they
// find (kit/console.h: the warning and expiry texts, the way back to the board), whenever the
// kit polls for input.
#pragma once

#include <cstdint>

namespace dex {

class SessionClock;
struct DoorSessionRecord;

class Guards {
 public:
  Guards(DoorSessionRecord& session, const SessionClock& clock)
      : session_(session), clock_(clock) {}

  enum class TimeCheck { kNothing, kWarning, kExpired };
  // The time check at seconds-clock value now (nothing during chat): minutesLeft afresh; kExpired
  // when no minute is left; kWarning once, when five or fewer are left.
  TimeCheck CheckTimeLeft(int32_t now);
  // More than 240 seconds since the last wait start or keystroke, at seconds-clock value now.
  bool Inactive(int32_t now) const;

  // The bookkeeping of TimeCredit: Begin starts an uncharged period (a shell opened inside a
  // chat is part of the chat's period, so it is credited once); End closes one and adds the
  // minutes of the period that ended to timeAdjust.
  void BeginCredit();
  void EndCredit();

  // When the guards act next, on the monotonic millisecond clock, for the waits to sleep until:
  // the time check's warning or the end of the time (none during chat), and the end of the
  // inactivity guard's 240 seconds. -1 for none.
  int64_t TimeLimitDueMillis() const;
  int64_t InactivityDueMillis() const;
  // When the time runs out (the first second with no minute left), or -1 during chat.
  int64_t ExpiryDueMillis();

 private:
  int16_t MinutesLeftAt(int64_t now) const;
  // The first second from `now` on at which the minutes left are `limit` or fewer.
  int64_t SecondReaching(int limit) const;

  DoorSessionRecord& session_;
  const SessionClock& clock_;
  // Time credit: start of the uncharged period, and how many periods are open.
  int32_t creditStart_ = 0;
  int creditDepth_ = 0;
  // What the minutes left were last worked out from (the time check runs at every poll).
  struct MinutesLeftInputs {
    int64_t now = -1;
    int16_t timeAdjust = 0, timeLimit = 0;
    int32_t doorStart = 0;
  } minutesLeftFor_;
  // What the expiry was last worked out from (it is asked at every poll).
  struct ExpiryInputs {
    int16_t timeAdjust = 0, timeLimit = 0;
    int32_t doorStart = 0;
    bool valid = false;
    int64_t millis = -1;
  } expiry_;
};

}  // namespace dex
