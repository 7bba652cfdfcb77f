#include "kit/console.h"

#include <algorithm>
#include <string>

#include "base/colours.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "drivers/screen.h"

namespace dex {

Console::Console(Platform& platform, SerialPort& line, ScreenModel& screen)
    : platform_(platform),
      line_(line),
      screen_(screen),
      keyboard_(platform),
      sink_(screen, line, platform),
      clock_(platform),
      status_(screen, DoorSession, clock_),
      guards_(DoorSession, clock_) {}

// ---- output ----

void Console::ConsoleWrite(std::string_view text) {
  if (!sink_.SinkWrite(text, DoorSession.local == 0)) LostCarrier();
}

void Console::ConsoleWriteGlyphs(std::string_view text) {
  if (!sink_.SinkGlyphs(text, DoorSession.local == 0)) LostCarrier();
}

void Console::PrintColour(std::string_view sequence) {
  if (DoorSession.graphics == 1) ConsoleWrite(sequence);
}

void Console::Bell() {
  if (DoorSession.local == 0) SendToCaller("\a");
}

void Console::Backspace(int count) {
  std::string erase;
  int n = count < 1 ? 1 : count;
  erase.reserve(static_cast<std::size_t>(n) * 3);
  for (int i = 0; i < n; ++i)
    erase += "\b \b";
  ConsoleWrite(erase);
}

void Console::ClearScreen() {
  screen_.ScreenClearWindow();  // the status rows stay
  if (DoorSession.local != 0) return;
  if (DoorSession.graphics == 1) {
    SendToCaller(DoorSession.clearSequence);
  } else {
    SendToCaller("\f");  // form feed
  }
}

void Console::SendToCaller(std::string_view bytes) {
  if (!sink_.SinkToCaller(bytes)) LostCarrier();
}

void Console::WriteLocal(std::string_view text) {
  sink_.SinkWrite(text, false);
}

// ---- key input ----

namespace {

// The key a caller key code of the ring stands for (drivers/keys.h); none for a code that no
// key has.
Key CallerKeyOf(int code) {
  if (code >= kCallerKeyFirst && code <= kCallerPgDn)
    return Key::Caller(static_cast<CallerKey>(code - kCallerKeyFirst));
  if (code >= kCallerF1 && code <= kCallerKeyLast)
    return Key::Caller(static_cast<CallerKey>(static_cast<int>(CallerKey::kF1) + code - kCallerF1));
  return Key::None();
}

}  // namespace

Key Console::PollKey() {
  // One reading of the clock serves both: a scan polls once a record.
  const int32_t now = SecondsNow();
  UpdateStatusClock(now);
  CheckTimeLeft(now);
  // A request to end is seen at every poll, so output that waits for no key (a non-stop run,
  // a scan) ends too, not only a door that waits.
  if (platform_.TerminateSignalled()) ReturnToBoard();

  const bool chat = DoorSession.chatActive == 1 || keysAsTyped_;
  // The caller first; the local keyboard waits for the next call. (Padding NULs never reach the
  // ring: the caller's input drops them where they arrive.)
  if (DoorSession.local == 0 && line_.ComInputEmpty() == 0) {
    const int c = ComReadByte();
    if (c <= 0) return Key::None();
    if (IsCallerKey(c)) return CallerKeyOf(c);
    return Key::Char(chat ? c : UpperAscii(c));
  }

  if (keyboard_.KeyPeek() == 0) return Key::None();
  const int k = keyboard_.KeyRead();
  if (k == 0) return Key::None();
  if (k > 255) return Key::Local(k);
  return Key::Char(chat ? k : UpperAscii(k));
}

int Console::ComInputEmpty() {
  return line_.ComInputEmpty();
}

int Console::ComReadByte() {
  const int c = line_.ComReadByte();
  if (line_.CarrierLost()) LostCarrier();
  return c;
}

int Console::ComPeekInput() {
  int key = keyboard_.KeyPeek();
  if (key != 0) return key & 0xFF;
  if (line_.ComInputEmpty() != 0) return 0;
  return line_.ComPeekByte();
}

int Console::ComPeekByte() {
  return DoorSession.local != 0 ? -1 : line_.ComPeekByte();
}

int Console::TakeArrivingKey() {
  // The poll before it has just drained the line: a key is taken only when that left one
  // arriving, so a scan's poll looks at the line once, not twice.
  if (DoorSession.local != 0 || !line_.ComKeyArriving()) return 0;
  return line_.ComTakeArrivingKey();
}

// ---- waits and guards ----

bool Console::CallerGone() {
  return DoorSession.local == 0 ? !line_.ComCarrierPresent() : platform_.AnyHangupSignalled();
}

void Console::PollWait(int millis) {
  PollWaitOr(millis, -1, false);
}

void Console::PollWaitOr(int millis, int fd, bool writable) {
  if (CallerGone()) LostCarrier();
  if (platform_.TerminateSignalled()) ReturnToBoard();
  // Bytes already in the ring are not on the line any more: poll() would not see them.
  if (DoorSession.local == 0 && (line_.ComInputEmpty() == 0 || line_.ComRawInputWaiting())) return;
  // A key the caller has begun is due at the end of its window (a lone Esc).
  const int keyDue = line_.ComMillisUntilKeyDue();
  if (keyDue >= 0 && keyDue < millis) millis = keyDue;
  LineDevice* device = line_.ComDevice();
  // A carrier that only the modem lines show is looked at again before long.
  const int carrierLook =
      device != nullptr && DoorSession.local == 0 ? device->CarrierLookMillis() : -1;
  if (carrierLook >= 0 && carrierLook < millis) millis = carrierLook;
  if (!line_.ComFlush()) LostCarrier();  // the caller has everything before the door waits
  if (fd >= 0) {
    platform_.WaitForInputOr(device, millis, fd, writable);
  } else {
    platform_.WaitForInput(device, millis);
  }
}

namespace {
// Nothing is missed by sleeping this long: keys, a hang-up and signals end a wait at once.
constexpr int64_t kLongestWaitMillis = 60000;
}  // namespace

int Console::MillisUntilDue(InactivityCheck check) {
  const int64_t now = clock_.Millis();
  int64_t due = now + kLongestWaitMillis;
  for (int64_t next :
       {status_.StatusClockDueMillis(), guards_.TimeLimitDueMillis(),
        check == InactivityCheck::kNone ? int64_t{-1} : guards_.InactivityDueMillis()}) {
    if (next >= 0) due = std::min(due, next);
  }
  return static_cast<int>(std::max<int64_t>(due - now, 0));
}

void Console::CheckGuards() {
  UpdateStatusClock();
  CheckTimeLeft();
  if (platform_.TerminateSignalled()) ReturnToBoard();
  if (CallerGone()) LostCarrier();
}

void Console::WaitFor(int seconds, bool endOnStop) {
  if (!line_.ComFlush()) LostCarrier();  // the caller has everything before the door waits
  const int64_t start = SecondsNow();
  // One sleep to the moment the seconds clock has moved on far enough (a signal may end it
  // early: then again for what is left).
  const int64_t due = (start + seconds) * 1000;
  while (SecondsNow() - start < seconds) {
    if (endOnStop && (platform_.TerminateSignalled() || platform_.HangupSignalled())) return;
    platform_.Sleep(static_cast<int>(std::max<int64_t>(due - clock_.Millis(), 1)));
  }
}

void Console::WaitSeconds(int seconds) {
  WaitFor(seconds, false);
}

void Console::WaitSecondsUnlessStopped(int seconds) {
  WaitFor(seconds, true);
}

void Console::CheckTimeLeft() {
  CheckTimeLeft(SecondsNow());
}

void Console::CheckTimeLeft(int32_t now) {
  // A send to a caller who reads nothing waits no longer than the time left (then the session
  // ends here, at the next check).
  if (DoorSession.local == 0) line_.SetSendDeadline(guards_.ExpiryDueMillis());
  switch (guards_.CheckTimeLeft(now)) {
    case Guards::TimeCheck::kExpired:
      PrintColour(kBrightRed);
      ConsoleWrite(DoorSession.expiredText);
      PrintColour(kBrightYellow);
      ReturnToBoard();
    case Guards::TimeCheck::kWarning:
      ConsoleWrite(DoorSession.warningText);
      return;
    case Guards::TimeCheck::kNothing:
      return;
  }
}

void Console::TimeCredit(int mode) {
  if (mode == 1) {
    guards_.BeginCredit();
    // The time does not run out while the sysop has the caller: no send gives up for it.
    line_.SetSendDeadline(-1);
    return;
  }
  guards_.EndCredit();
  CheckTimeLeft();
}

}  // namespace dex
