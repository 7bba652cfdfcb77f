#include "kit/session.h"

#include "base/colours.h"

namespace dex {

Session::Session(Console& c) : console(c), DoorSession(c.DoorSession) {}

Key Session::GetKey() {
  const Key key = console.PollKey();
  if (key.kind() == Key::Kind::kLocalKey) {
    if (std::optional<Key> served = ServeSysopKey(key.localCode())) return *served;
  }
  return key;
}

Key Session::AwaitKey(InactivityCheck check, const std::function<bool(const Key& key)>& accept) {
  for (;;) {
    if (check == InactivityCheck::kBeforeEachPoll) CheckInactivity();
    const Key key = GetKey();
    if (!key.Idle()) {
      if (!accept || accept(key)) return key;
      continue;  // a key not taken: poll again at once
    }
    if (check == InactivityCheck::kAfterEmptyPoll) CheckInactivity();
    console.PollWait(console.MillisUntilDue(check));
  }
}

void Session::AwaitInput(const std::function<bool()>& poll) {
  // The chat's turns serve neither the status-line clock nor the time check: nothing is due.
  constexpr int kLongestWaitMillis = 60000;
  while (!poll())
    console.PollWait(kLongestWaitMillis);
}

Key Session::TakeArrivingKey() {
  const int first = console.TakeArrivingKey();
  return first == 0 ? Key::None() : Key::Char(first);
}

void Session::CheckInactivity() {
  auto& s = DoorSession;
  s.now = console.SecondsNow();
  if (console.guards().Inactive(s.now)) {
    PrintColour(kBrightRed);
    PrintText("\r\n\r\nNo Response In 4 Minutes!", 1, 1);
    PrintColour(kBrightYellow);
    console.WaitSeconds(2);
    console.ReturnToBoard();
  }
  console.CheckTimeLeft();
}

}  // namespace dex
