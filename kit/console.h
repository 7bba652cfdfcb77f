// The door's console over the caller's line: the session's record (DoorSession), the output that
// every character of the door passes on its way to the local screen and the caller, the poll for
// the next key, the waits, the guards, the sysop's status line and the two ways out of a
// session. It serves no sysop's function: a local extended key comes back as it is, and the
// session layer above (kit/session.h) serves it. main makes one console over the line and the
// local screen and passes it down by reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/keyboard.h"
#include "drivers/output_sink.h"
#include "kit/door_session.h"
#include "kit/guards.h"
#include "kit/key.h"
#include "kit/session_clock.h"
#include "kit/status_line.h"

namespace dex {

class Platform;
class ScreenModel;
class SerialPort;

// How a session ends, from wherever it ends (time up, silence, the sysop's throw-back, the
// caller's hang-up, the door's own quit, a start-up failure, the fatal-error handler): thrown
// there, caught where the door's main program returns its exit status. `logLine` is a line for
// the BBS's log (standard error), or empty.
struct SessionEnd {
  int status = 0;
  std::string logLine;
};

// Where a wait for a key runs the inactivity guard (CheckInactivity), if at all.
enum class InactivityCheck {
  kNone,            // the door's menus: GetKey alone
  kBeforeEachPoll,  // the More and press-any-key prompts: CheckInactivity, then GetKey
  kAfterEmptyPoll,  // line input: GetKey, then CheckInactivity when it gave nothing
};

// The guards for a long loop that polls for no key (an index read entry by entry) run every
// this many turns (CheckGuards).
inline constexpr int kGuardInterval = 256;

class Console {
 public:
  Console(Platform& platform, SerialPort& line, ScreenModel& screen);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  DoorSessionRecord DoorSession;

  Platform& platform() { return platform_; }
  SerialPort& line() { return line_; }
  ScreenModel& screen() { return screen_; }

  // ---- output ----

  // Writes text on the local screen's window and, unless DoorSession.local is set (read at
  // every call), sends the same bytes to the caller, even when empty.
  void ConsoleWrite(std::string_view text);
  void PrintColour(std::string_view sequence);  // nothing at all while graphics is off
  // ConsoleWrite for text whose every byte is a glyph (OutputSink::SinkGlyphs): a board's text.
  void ConsoleWriteGlyphs(std::string_view text);
  void Bell();  // the caller's terminal only, never locally
  void Backspace(int count);
  void ClearScreen();
  // Bytes for the caller alone (a text file's caller copy), and for the local screen alone.
  void SendToCaller(std::string_view bytes);
  void WriteLocal(std::string_view text);

  // ---- key input ----

  // The poll every wait makes (GetKey without the sysop's functions): runs the status-line
  // clock, the time check and a request to end first; then the caller's next key (upper-cased
  // outside chat), else the local keyboard's, an extended key as Key::Local. Never waits.
  Key PollKey();
  // The local keyboard (BIOS key words, scan * 256 + character code) and the line, as the
  // prompts and the text display look at them between keys.
  int KeyPeek() { return keyboard_.KeyPeek(); }
  int KeyRead() { return keyboard_.KeyRead(); }
  int ComInputEmpty();  // 1 when no caller key waits (always while no line is open)
  int ComReadByte();    // the caller's next key (a byte, or a caller key code); the carrier's loss
                        // ends
  // Local key's character code, else the caller's oldest key unread, else 0.
  int ComPeekInput();
  // The caller's next key, left waiting, or -1 when none waits (and always in a local session).
  // Never 0: padding NULs are dropped where they arrive (drivers/caller_input.h).
  int ComPeekByte();
  // For output that the first byte of any key stops (a non-stop browse, a scan), after a poll
  // that gave nothing: takes a key the caller has begun to send, without waiting for the rest
  // of it or for the lone-Esc window, and returns its first byte (27 for an Esc or an escape
  // sequence); 0 when none is arriving. The key does nothing else.
  int TakeArrivingKey();

  // ---- waits and guards ----

  // The wait between two polls that found nothing: notices a caller who hung up (LostCarrier),
  // returns at once while caller bytes wait unread, sends what the line holds back, and waits
  // in poll() on the line and keyboard for at most `millis`, and no longer than until a key the
  // caller has begun is due (a lone Esc at the end of its window).
  void PollWait(int millis = 1000);
  // PollWait that also ends when `fd` is readable (writable, with `writable`): a lookup's end, a
  // connect, a board's bytes.
  void PollWaitOr(int millis, int fd, bool writable);
  // How long a wait may sleep before something is due: the status-line clock, the time check's
  // warning or end and, for a wait with the inactivity guard, the end of its 240 seconds. At
  // most a minute; 0 when something is due now.
  int MillisUntilDue(InactivityCheck check);
  // The guards for a long loop that polls for no key: the status clock, the time limit, a
  // request to end and the caller's carrier. Such a loop calls it every kGuardInterval turns.
  void CheckGuards();
  // The caller's carrier is gone; in a local session the sysop is the caller, and a SIGHUP (the
  // sysop's terminal closed) leaves nobody to serve.
  bool CallerGone();
  // Returns once the seconds clock has moved on by `seconds`; nothing else is polled meanwhile.
  void WaitSeconds(int seconds);
  // The same, cut short by a request to end or a hang-up: for start-up's failures, which leave
  // nothing to close.
  void WaitSecondsUnlessStopped(int seconds);

  int32_t SecondsNow() const { return clock_.SecondsNow(); }
  std::string ClockText() const { return clock_.ClockText(); }
  void CheckTimeLeft();
  void CheckTimeLeft(int32_t now);  // the same at a given seconds-clock value
  void TimeCredit(int mode);        // 1 starts an uncharged period; else ends it
  Guards& guards() { return guards_; }

  void ShowStatusLine(int page) { status_.ShowStatusLine(page); }
  void UpdateStatusClock() { status_.UpdateStatusClock(SecondsNow()); }
  void UpdateStatusClock(int32_t now) { status_.UpdateStatusClock(now); }
  StatusLine& statusLine() { return status_; }

  // While set, letters reach the door as typed from either side (a call to a board: what the
  // sysop types goes to the board as typed), as in chat.
  void SetKeysAsTyped(bool asTyped) { keysAsTyped_ = asTyped; }

  // Ctrl-C cannot end the door: the real platform has the terminal's signal keys off in raw
  // mode and SIGINT ignored from the start, so this only notes that start-up asked for it.
  void BreakDisable() { breakDisabled_ = true; }
  bool BreakIsDisabled() const { return breakDisabled_; }

  // ---- the two ways out ----

  // The one orderly exit (time up, silence, the sysop's throw-back, the door's own quit): the
  // goodbye, the wait for it to leave the line (AwaitLineDrained), the port closed with the
  // call kept, back to the board.
  [[noreturn]] void ReturnToBoard();
  // Sends what the line holds back and waits until the system has sent it too (the device's
  // output queue empty), at most kDrainMillis, looking every kDrainLookMillis; no wait for a
  // line that has drained already, or whose caller has gone.
  void AwaitLineDrained();
  static constexpr int kDrainMillis = 1000;
  static constexpr int kDrainLookMillis = 2;
  // The caller is gone: the port closed, the session made local so the message stays on the
  // local screen, and the end at once.
  [[noreturn]] void LostCarrier();

 private:
  void WaitFor(int seconds, bool endOnStop);

  Platform& platform_;
  SerialPort& line_;
  ScreenModel& screen_;
  LocalKeyboard keyboard_;
  OutputSink sink_;
  SessionClock clock_;
  StatusLine status_;
  Guards guards_;
  bool breakDisabled_ = false;
  bool keysAsTyped_ = false;
};

}  // namespace dex
