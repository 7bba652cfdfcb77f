// The outside world of the door, behind one small interface: the caller's line, the keyboard,
// the clocks, the wait for input, the local screen's renderer, the shell and the signals. main
// makes the real platform (drivers/real_platform.h) and passes it down by reference; tests pass
// a fake (tests/support/fake_platform.h). Nothing above drivers/ calls the OS except through
// here, the file layer (drivers/files.h) and, for the door's node flag, listing/flag_files.h.
//
// The drivers' files, lowest first, are listed in docs/architecture.md; each includes only files
// before it (and base/, listing/), which scripts/include-graph.py checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drivers/caller_charset.h"

namespace dex {

// What stands for one serial port: a tty device, the door's stdio, or an inherited descriptor.
// The serial driver (drivers/com.h) keeps the receive ring above it.
class LineDevice {
 public:
  virtual ~LineDevice() = default;

  // Whether the device takes this speed. A device line takes the UART's speeds (300 ... 38400,
  // 57600, 115200) and programs them; a descriptor line has no speed and takes any.
  virtual bool SetSpeed(long baud) = 0;

  // Moves what has arrived into buf without blocking. Returns the byte count (0 = nothing now),
  // or -1 when the peer has hung up (end of file, EIO, HUP).
  virtual long ReadAvailable(unsigned char* buf, std::size_t max) = 0;

  // Sends all bytes. Returns false when the carrier is gone: the peer hung up, or the line made
  // no progress for 60 seconds.
  virtual bool WriteAll(const unsigned char* data, std::size_t size) = 0;

  // Carrier detect: DCD on a device that reports modem lines, else "the peer is still there".
  virtual bool CarrierPresent() = 0;

  // Descriptor to wait on in poll(), or -1 (fakes).
  virtual int PollDescriptor() const = 0;

  // How long a wait may last before the carrier is looked at again, or -1 for as long as
  // anything else allows: a DCD read from the modem lines can drop without waking poll().
  virtual int CarrierLookMillis() const { return -1; }

  // Called by the platform when its wait for input ends, so that a device which spaces out its
  // looks at the descriptor looks again at once.
  virtual void AfterWait() {}

  // Sends what the device holds back to gather larger writes (drivers/gathering_line.h); the
  // serial driver calls it before every wait. False when the carrier is gone.
  virtual bool Flush() { return true; }

  // Bytes sent that have not left yet: those the device holds back and those still in the
  // system's output queue (a tty's TIOCOUTQ, a socket's SIOCOUTQ, a pipe's unread bytes). 0
  // when none are, or when the device cannot tell.
  virtual long UnsentBytes() { return 0; }

  // The moment (monotonic milliseconds; -1 for none) past which no send waits for a line that
  // takes nothing: the caller's time is up then. A send blocked at that moment gives up, drops
  // what it could not send and reports success: the line is still there, and the session ends
  // at the time check that follows.
  virtual void SetSendDeadline(int64_t /*millis*/) {}

  // Whether the device writes to a terminal (a tty or a pty) rather than a socket or a pipe:
  // writes are gathered to a smaller most for it (drivers/gathering_line.h).
  virtual bool WritesToTerminal() const { return false; }

  // Fixed when the line is opened: whether the telnet layer runs on it (drivers/telnet.h,
  // ChooseTelnet), and the character set of the caller's terminal (DIALDEX_CHARSET).
  virtual bool Telnet() const { return false; }
  virtual CallerCharset Charset() const { return CallerCharset::kCp437; }
};

// Local date and time of day (for the clock texts only; elapsed time is monotonic).
struct LocalTime {
  int year = 1990, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
};

class ScreenModel;

class Platform {
 public:
  virtual ~Platform() = default;

  // The device standing for COM(port + 1); port is 0 to 3. Throws dex::Error
  // (kErrDeviceUnavailable) when none is configured or it cannot be opened. Its message is the
  // reason where that is worth telling the sysop ("tcp:HOST:PORT (DIALDEX_COM1): Connection
  // refused"), and empty for a port whose device or descriptor cannot be opened: the classic
  // message names no reason.
  virtual std::unique_ptr<LineDevice> OpenLine(int port) = 0;

  // ---- the caller's line named outright (today's BBS packages) ----

  // DIALDEX_LINE: the caller's line as the sysop named it ("stdio", "fd:N", "tcp:HOST:PORT" or
  // a device path), or empty when it is not set.
  virtual std::string NamedLine() { return {}; }
  // The device for a line named that way; `source` says where the name came from
  // ("DIALDEX_LINE", "DOOR32.SYS line 2"). Throws dex::Error (kErrDeviceUnavailable) with the
  // message "NAME (SOURCE): reason" when it cannot be opened.
  virtual std::unique_ptr<LineDevice> OpenNamedLine(const std::string& name,
                                                    const char* source) = 0;
  // What an inherited descriptor is (a DOOR32.SYS handle).
  enum class Descriptor {
    kNotOpen,
    kSocket,
    kTerminal /* a tty or another character device */,
    kOther
  };
  virtual Descriptor DescriptorKind(int /*fd*/) { return Descriptor::kNotOpen; }

  // Local keyboard, as BIOS key words (scan code * 256 + character code); 0 = no key waiting.
  // Caller bytes never arrive here.
  virtual int KeyboardPeek() = 0;
  virtual int KeyboardRead() = 0;  // only called after KeyboardPeek() found a key; 0 if none
  // Whether there is a local keyboard at all: standard input is a terminal and the caller is
  // not on it.
  virtual bool HasKeyboard() const = 0;
  // Empty when standard input is a terminal, where a local session may start (the sysop's);
  // else what it is ("standard input is a socket"), for the message that refuses the session.
  virtual std::string WhyNoSysopTerminal() { return {}; }
  // DIALDEX_SHELL=on: the sysop's F5 runs a shell. Off by default, since a BBS that starts the
  // door on a pty gives the caller what looks like a terminal.
  virtual bool ShellEnabled() const { return false; }
  // One line for the BBS's log (standard error, unless that is a terminal or the caller's line).
  virtual void Log(const std::string& /*text*/) {}

  // DIALDEX_GATEWAY=on: a caller may call a listed board's telnet address from the browser.
  virtual bool GatewayEnabled() const { return false; }
  // DIALDEX_GATEWAY_ALLOW's ranges, read once (the gateway's rules: drivers/address_policy.h).
  virtual std::string GatewayAllowSetting() const { return {}; }

  // Monotonic milliseconds since an arbitrary origin.
  virtual int64_t MonotonicMillis() = 0;
  // The same clock to a grain of a few milliseconds, for ages that need no more and are looked
  // at very often (the real one costs a fifth of a precise reading).
  virtual int64_t CoarseMillis() { return MonotonicMillis(); }
  // The local date and time of day.
  virtual LocalTime LocalNow() = 0;

  // Waits at most `millis` for input on the line or the keyboard (poll()); returns early when
  // either has something. Draws the local screen first. `line` may be null.
  virtual void WaitForInput(LineDevice* line, int millis) = 0;
  // The same wait, ended early also when `fd` is readable (or writable, with `writable`): a
  // second connection the door waits on beside the caller's (a host lookup's end, a connect, a
  // board the caller is connected to). Fakes that have no such descriptor wait as WaitForInput.
  virtual void WaitForInputOr(LineDevice* line, int millis, int /*fd*/, bool /*writable*/) {
    WaitForInput(line, millis);
  }
  // Sleeps `millis` (for the kit's timed waits), drawing the local screen first.
  virtual void Sleep(int millis) = 0;

  // The local screen changed; the platform may draw it now (at most a few dozen times a second).
  virtual void ScreenChanged(const ScreenModel& screen) = 0;
  // Whether anybody sees the local screen's window: false when no sysop's terminal draws it
  // (the caller on standard input and output, standard output no terminal, the sysop's
  // terminal gone). Once false it stays false, so the door's text need not be written into a
  // window that nobody will draw.
  virtual bool LocalScreenShown() const { return true; }

  // Runs the sysop's interactive shell on the sysop's terminal and returns when it exits.
  virtual void RunShell() = 0;

  // Asynchronous events (a SIGHUP that is the caller's counts as carrier loss; SIGTERM asks
  // the door to end).
  virtual bool HangupSignalled() { return false; }
  virtual bool TerminateSignalled() { return false; }
  // Whether any SIGHUP has come: in a local session the sysop is the caller, so one ends it
  // (the sysop's terminal closed, or the board hung the session up).
  virtual bool AnyHangupSignalled() { return HangupSignalled(); }

  // Puts the sysop's terminal back as it was before the door (the real platform: the last frame,
  // the modes, the cursor below the door's text); safe to call more than once.
  virtual void Restore() {}
};

}  // namespace dex
