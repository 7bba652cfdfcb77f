#include "kit/input.h"

#include "kit/console.h"
#include "kit/guards.h"

namespace dex {

int AwaitKey(InactivityCheck check, const std::function<bool(int key)>& accept) {
  for (;;) {
    if (check == InactivityCheck::kBeforeEachPoll) CheckInactivity();
    const int key = GetKey();
    if (key != 0) {
      if (!accept || accept(key)) return key;
      continue;  // a key not taken: poll again at once
    }
    if (check == InactivityCheck::kAfterEmptyPoll) CheckInactivity();
    PollWait();
  }
}

void AwaitInput(const std::function<bool()>& poll) {
  while (!poll())
    PollWait();
}

}  // namespace dex
