// Waiting for input: the one loop around GetKey (and the chat's around the raw sides), with the
// wait between two polls that found nothing.
#pragma once

#include <functional>

namespace dex {

// Where a wait for a key runs the inactivity guard (CheckInactivity), if at all.
enum class InactivityCheck {
  kNone,            // the door's menus: GetKey alone
  kBeforeEachPoll,  // the More and press-any-key prompts: CheckInactivity, then GetKey
  kAfterEmptyPoll,  // line input: GetKey, then CheckInactivity when it gave nothing
};

// Polls GetKey until it gives a key that `accept` takes (any key when `accept` is empty) and
// returns that key; keys not taken are dropped. PollWait follows every poll that gave nothing.
int AwaitKey(InactivityCheck check = InactivityCheck::kNone,
             const std::function<bool(int key)>& accept = {});

// Runs `poll` until it returns true (it found and served something), with PollWait after every
// run that returned false.
void AwaitInput(const std::function<bool()>& poll);

}  // namespace dex
