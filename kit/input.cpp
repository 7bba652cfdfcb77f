#include "kit/input.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keyboard.h"
#include "drivers/platform.h"
#include "kit/guards.h"
#include "kit/leave.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/status_line.h"

namespace dex {

int GetKey() {
  // One reading of the clock serves both: a scan polls once a record.
  const int32_t now = SecondsNow();
  UpdateStatusClock(now);
  CheckTimeLeft(now);
  // A request to end is seen at every poll, so output that waits for no key (a non-stop run,
  // a scan) ends too, not only a door that waits.
  if (GetPlatform().TerminateSignalled()) ReturnToBoard();

  // The caller first; the local keyboard waits for the next call. The key behind padding NULs is
  // taken in the same poll.
  if (DoorSession.local == 0 && ComInputEmpty() == 0) {
    PassOverCallerNuls();
    const int c = ComReadByte();
    if (c <= 0) return 0;
    return DoorSession.chatActive == 1 ? c : UpperAscii(c);
  }

  if (KeyPeek() == 0) return 0;
  const int k = KeyRead();
  if (KitState.sysopKey != nullptr) {
    if (std::optional<int> served = KitState.sysopKey(k)) return *served;
  }
  return DoorSession.chatActive == 0 ? UpperAscii(k) : k;
}

int PassOverCallerNuls() {
  if (DoorSession.local != 0) return -1;
  int key = ComPeekByte();
  while (key == 0 && ComReadByte() == 0)
    key = ComPeekByte();
  return key;
}

int TakeArrivingKey() {
  // The GetKey before it has just drained the line: a key is taken only when that left one
  // arriving, so a scan's poll looks at the line once, not twice.
  if (DoorSession.local != 0 || !ComKeyArriving()) return 0;
  return ComTakeArrivingKey();
}

namespace {
// The caller's carrier is gone; in a local session the sysop is the caller, and a SIGHUP (the
// sysop's terminal closed) leaves nobody to serve.
bool CallerGone() {
  return DoorSession.local == 0 ? !ComCarrierPresent() : GetPlatform().AnyHangupSignalled();
}
}  // namespace

void PollWait(int millis) {
  Platform& platform = GetPlatform();
  if (CallerGone()) LostCarrier();
  if (platform.TerminateSignalled()) ReturnToBoard();
  // Bytes already in the ring are not on the line any more: poll() would not see them.
  if (DoorSession.local == 0 && ComInputEmpty() == 0) return;
  // A key the caller has begun is due at the end of its window (a lone Esc).
  const int keyDue = ComMillisUntilKeyDue();
  if (keyDue >= 0 && keyDue < millis) millis = keyDue;
  LineDevice* line = ComDevice();
  // A carrier that only the modem lines show is looked at again before long.
  const int carrierLook =
      line != nullptr && DoorSession.local == 0 ? line->CarrierLookMillis() : -1;
  if (carrierLook >= 0 && carrierLook < millis) millis = carrierLook;
  ComFlush();  // the caller has everything before the door waits
  platform.WaitForInput(line, millis);
}

namespace {
// Nothing is missed by sleeping this long: keys, a hang-up and signals end a wait at once.
constexpr int kLongestWaitMillis = 60000;
}  // namespace

int MillisUntilDue(InactivityCheck check) {
  constexpr int64_t kLongestWait = kLongestWaitMillis;
  const int64_t now = GetPlatform().MonotonicMillis();
  int64_t due = now + kLongestWait;
  for (int64_t next : {StatusClockDueMillis(), TimeLimitDueMillis(),
                       check == InactivityCheck::kNone ? -1 : InactivityDueMillis()}) {
    if (next >= 0) due = std::min(due, next);
  }
  return static_cast<int>(std::max<int64_t>(due - now, 0));
}

void CheckGuards() {
  UpdateStatusClock();
  CheckTimeLeft();
  if (GetPlatform().TerminateSignalled()) ReturnToBoard();
  if (CallerGone()) LostCarrier();
}

int AwaitKey(InactivityCheck check, const std::function<bool(int key)>& accept) {
  for (;;) {
    if (check == InactivityCheck::kBeforeEachPoll) CheckInactivity();
    const int key = GetKey();
    if (key != 0) {
      if (!accept || accept(key)) return key;
      continue;  // a key not taken: poll again at once
    }
    if (check == InactivityCheck::kAfterEmptyPoll) CheckInactivity();
    PollWait(MillisUntilDue(check));
  }
}

void AwaitInput(const std::function<bool()>& poll) {
  // The chat's turns serve neither the status-line clock nor the time check: nothing is due.
  while (!poll())
    PollWait(kLongestWaitMillis);
}

}  // namespace dex
