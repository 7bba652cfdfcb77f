// Key input: GetKey, the one poll that merges the caller's keys with the local keyboard, and
// the waits built on it, with the wait between two polls that found nothing.
#pragma once

#include <functional>

namespace dex {

// Non-blocking poll: 0 nothing; 1-255 a character (upper-cased outside chat); 27 local Esc;
// 13 after shell or chat; -2 after a status page change; 256 + scan for other local keys; a
// caller key code (drivers/keys.h) for a cursor or editing key of the caller's terminal.
// Each poll runs the status-line clock and the time check first. A local key goes to the
// sysop's keys (KitState.sysopKey), which serve the function keys above this file.
int GetKey();

// Takes the NULs at the front of the caller's keys: a NUL is an ignored byte (padding that some
// terminals send), so every look at the caller's next key passes over them, and none is ever
// "no key" while a key waits behind it. Returns the caller's next key, left waiting, or -1 when
// none waits (and always in a local session, which takes nothing).
int PassOverCallerNuls();

// For output that the first byte of any key stops (a non-stop browse, a scan), after a GetKey
// that gave nothing: takes a key the caller has begun to send, without waiting for the rest of
// it or for the lone-Esc window, and returns its first byte (27 for an Esc or an escape
// sequence); 0 when none is arriving. The key does nothing else.
int TakeArrivingKey();

// The wait between two polls that found nothing: notices a caller who hung up (LostCarrier),
// returns at once while caller bytes wait unread, sends what the line holds back, and waits in
// poll() on the line and keyboard for at most `millis` (a second when not given), and no longer
// than until a key the caller has begun is due (a lone Esc at the end of its window).
void PollWait(int millis = 1000);

// The guards for a long loop that polls for no key (an index read entry by entry): the status
// clock, the time limit, a request to end and the caller's carrier. Such a loop calls it every
// kGuardInterval turns.
void CheckGuards();
inline constexpr int kGuardInterval = 256;

// Where a wait for a key runs the inactivity guard (CheckInactivity), if at all.
enum class InactivityCheck {
  kNone,            // the door's menus: GetKey alone
  kBeforeEachPoll,  // the More and press-any-key prompts: CheckInactivity, then GetKey
  kAfterEmptyPoll,  // line input: GetKey, then CheckInactivity when it gave nothing
};

// How long a wait may sleep before something is due: the status-line clock, the time check's
// warning or end and, for a wait with the inactivity guard, the end of its 240 seconds. At most
// a minute; 0 when something is due now.
int MillisUntilDue(InactivityCheck check);

// Polls GetKey until it gives a key that `accept` takes (any key when `accept` is empty) and
// returns that key; keys not taken are dropped. After every poll that gave nothing it waits
// (PollWait) until the next moment something is due, or input comes.
int AwaitKey(InactivityCheck check = InactivityCheck::kNone,
             const std::function<bool(int key)>& accept = {});

// Runs `poll` until it returns true (it found and served something), waiting for input after
// every run that returned false (as long as a minute: the chat's turns run no clock or limit).
void AwaitInput(const std::function<bool()>& poll);

}  // namespace dex
