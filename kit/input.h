// Key input: GetKey, the one poll that merges the caller's keys with the local keyboard, and
// the waits built on it, with the wait between two polls that found nothing.
#pragma once

#include <functional>

namespace dex {

// Non-blocking poll: 0 nothing; 1-255 a character (upper-cased outside chat); 27 local Esc;
// 13 after shell or chat; -2 after a status page change; 256 + scan for other local keys.
// Each poll runs the status-line clock and the time check first. A local key goes to the
// sysop's keys (KitState.sysopKey), which serve the function keys above this file.
int GetKey();

// The wait between two polls that found nothing: notices a caller who hung up (LostCarrier),
// returns at once while caller bytes wait unread, sends what the line holds back, and waits in
// poll() on the line and keyboard for at most a second.
void PollWait();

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
