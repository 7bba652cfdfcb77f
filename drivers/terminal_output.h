// The sysop's terminal as the local screen is drawn on it: written without ever blocking, so that
// a terminal that takes nothing (Ctrl-S, a stalled ssh session, a window nobody reads) never holds
// up the caller, the guards or a signal.
//
// A frame the terminal does not take at once waits in a backlog; no new frame is made while one
// waits (the renderer's idea of the terminal stays at the frame in the backlog), so the backlog
// is at most one drawing of the screen, and when the terminal takes output again one diff brings
// it to the screen model's present look.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dex {

class TerminalOutput {
 public:
  // Writes to the terminal open on fd. Its own description of the terminal is opened by the
  // terminal's name, non-blocking, so that no flag of the description the door shares with its
  // parent changes; when that cannot be had, fd itself is made non-blocking until Release().
  // -1: no terminal (nothing is ever written).
  explicit TerminalOutput(int fd = -1);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Writes what the terminal takes of the backlog now. True when it is empty (a new frame may
  // be made); false while bytes wait, and when the terminal has gone.
  bool Flush();
  // Queues bytes behind the backlog and writes what the terminal takes now.
  void Send(std::string_view bytes);
  // Waits at most millis for the backlog to go (on the way out). True when it went.
  bool FlushWithin(int millis);
  // Drops the backlog (the screen is about to be drawn anew, or the terminal is given away).
  void Discard() { backlog_.clear(); }

  bool pending() const { return !backlog_.empty(); }
  // The descriptor written, for a wait on POLLOUT while bytes are pending; -1 when none.
  int fd() const { return fd_; }
  // The terminal went away (hung up, closed): nothing more is written.
  bool gone() const { return gone_; }

  // Gives the terminal's descriptor back as it was (its flags), closes the door's own one.
  void Release();
  // The shared descriptor made non-blocking and its flags before (-1: none), for a restore
  // from a signal handler.
  int sharedFd() const { return restoreFlagsOf_; }
  int sharedFlags() const { return savedFlags_; }

 private:
  bool WriteSome();

  int fd_ = -1;
  bool own_ = false;         // fd_ is the door's own description of the terminal
  int restoreFlagsOf_ = -1;  // a shared descriptor made non-blocking, to be put back
  int savedFlags_ = 0;
  bool gone_ = false;
  std::string backlog_;
};

// Writes all of data to fd, waiting for it at most millis in all (a non-blocking descriptor,
// poll()). Async-signal-safe: for the last bytes on the way out, from a signal handler too.
bool WriteWithin(int fd, const char* data, std::size_t size, int millis);

}  // namespace dex
