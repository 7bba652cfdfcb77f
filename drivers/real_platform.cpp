#include "drivers/real_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "drivers/gathering_line.h"
#include "drivers/key_decoder.h"
#include "drivers/line_devices.h"
#include "drivers/renderer.h"
#include "drivers/screen.h"
#include "drivers/terminal_output.h"

namespace dex {

namespace {

// ---- signal state ----

// Counts of the signals so far (a wait returns at once only for one it has not seen yet).
volatile sig_atomic_t hangupsSignalled = 0;
volatile sig_atomic_t terminatesSignalled = 0;
volatile sig_atomic_t resized = 0;
// The descriptor the local screen is drawn on (the reset bytes go there on the way out), or -1.
volatile sig_atomic_t screenFd = -1;
// A shared descriptor of the terminal made non-blocking, and its flags to put back (-1: none).
volatile sig_atomic_t sharedScreenFd = -1;
volatile sig_atomic_t sharedScreenFlags = 0;
// Nothing left to put back (also before any platform exists).
volatile sig_atomic_t terminalRestored = 1;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousFatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
// The handlers are the process's: installed with the first platform, kept for its life.
volatile sig_atomic_t handlersInstalled = 0;

// How long the way out waits for a terminal that takes output slowly, for the last frame and
// the reset, in all: a terminal that takes nothing must not hold up the end.
constexpr int kExitWriteMillis = 500;

// The terminal as a terminal program leaves it: attributes off, the status rows (24 and 25)
// cleared, the cursor at the start of row 24, right below the door's text, and shown. Made
// anew for the terminal's size (a terminal of fewer rows has no status rows on it: the cursor
// goes below its last row instead); kept here so that a signal handler can write it.
char resetBytes[48] = "\x1b[0m\x1b[24;1H\x1b[J\x1b[?25h";
volatile sig_atomic_t resetLength = sizeof "\x1b[0m\x1b[24;1H\x1b[J\x1b[?25h" - 1;

void ComposeResetBytes(int rows) {
  std::string reset = "\x1b[0m";
  if (rows >= kScreenRows) {
    // Rows are counted from 1 here: the first status row is the one after the text window.
    reset += "\x1b[" + std::to_string(kWindowLastRow + 2) + ";1H\x1b[J";
  } else {
    reset += "\x1b[" + std::to_string(rows) + ";1H\r\n";
  }
  reset += "\x1b[?25h";
  resetLength = 0;
  reset.copy(resetBytes, sizeof resetBytes - 1);
  resetLength = static_cast<sig_atomic_t>(std::min(reset.size(), sizeof resetBytes - 1));
}

// Attributes off, cursor shown, the screen cleared, before the sysop's shell.
constexpr char kShellBytes[] = "\x1b[0m\x1b[?25h\x1b[H\x1b[2J";

// Async-signal-safe: write(), poll(), fcntl() and tcsetattr() on saved data only.
void RestoreTerminalNow() {
  if (terminalRestored) return;
  terminalRestored = 1;
  if (screenFd >= 0) WriteWithin(screenFd, resetBytes, resetLength, kExitWriteMillis);
  if (sharedScreenFd >= 0) fcntl(sharedScreenFd, F_SETFL, sharedScreenFlags);
  RestoreTerminalModes();
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  RestoreTerminalNow();
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &previousFatal[i], nullptr);
  }
  // A fault comes back when the instruction runs again, now to the previous handler; a signal
  // that was sent is sent again.
  if (sig == SIGABRT || info == nullptr || info->si_code <= 0) raise(sig);
  errno = saved;
}

void OnHangup(int) {
  hangupsSignalled = hangupsSignalled + 1;
  InterruptLineSends(true);
}
void OnTerminate(int) {
  terminatesSignalled = terminatesSignalled + 1;
  InterruptLineSends(false);
}
void OnResize(int) {
  resized = 1;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void InstallSignalHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = 1;
  // A program that exits some other way still gives the terminal back (without a last frame).
  std::atexit(RestoreTerminalNow);
  Handle(SIGHUP, OnHangup);
  Handle(SIGTERM, OnTerminate);
  Handle(SIGWINCH, OnResize);
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGINT, SIG_IGN);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(kFatalSignals[i], &sa, &previousFatal[i]);
  }
}

// DIALDEX_LINE, or empty when it is not set.
std::string NamedLineSetting() {
  const char* value = std::getenv("DIALDEX_LINE");
  return value != nullptr ? value : "";
}

// A setting that is "on" or "off" (DIALDEX_SHELL: F5 runs the sysop's shell; DIALDEX_GATEWAY: a
// caller may call a listed board): unset, empty or "off" is off. Another value goes to the log
// with `meaning` and counts as off.
bool OnOffSetting(const char* name, const char* meaning) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || EqualsNoCaseAscii(value, "off")) return false;
  if (EqualsNoCaseAscii(value, "on")) return true;
  ReportToLog(-1, std::string(name) + "=" + value + " is not on or off: " + meaning);
  return false;
}

// The caller is on the door's standard input or output: then there is no local console. A line
// named outright is the only one that counts; a DOOR32.SYS handle on those descriptors is seen
// when it is opened.
bool CallerOnStdio() {
  std::string named = NamedLineSetting();
  if (!named.empty()) return ParseLineSpec(0, named.c_str()).OnStandardDescriptors();
  for (int port = 0; port < 4; ++port) {
    if (LineSpecFromEnvironment(port).OnStandardDescriptors()) return true;
  }
  return false;
}

class RealPlatform : public Platform {
 public:
  // `hangups` and `terminates`: the signal counts before the handlers were put in place for
  // this platform; any signal after that is this session's, even one that came before it was
  // made.
  RealPlatform(const ScreenModel& screen, sig_atomic_t hangups, sig_atomic_t terminates)
      : local_(screen),
        seenHangups_(hangups),
        seenTerminates_(terminates),
        judgedHangups_(hangups) {
    console_ = !CallerOnStdio();
    shellEnabled_ = OnOffSetting("DIALDEX_SHELL", "the shell stays off");
    gatewayEnabled_ = OnOffSetting("DIALDEX_GATEWAY", "the gateway stays off");
    if (console_) {
      // Only a terminal is the sysop's keyboard: a pipe, a socket or /dev/null on standard input
      // is someone else's (a BBS that launched the door with the caller there), and no byte of
      // it may reach the sysop's functions.
      keyboardTerminal_ = isatty(STDIN_FILENO) == 1;
      keyboardLive_ = keyboardTerminal_;
      if (keyboardTerminal_) keyboardRaw_ = EnterRawMode(STDIN_FILENO);
      drawing_ = isatty(STDOUT_FILENO) == 1;
    }
    if (drawing_) OpenScreen();
    terminalRestored = 0;
  }

  ~RealPlatform() override {
    Restore();
    if (keyboardRaw_) LeaveRawMode(STDIN_FILENO, true);
  }

  std::unique_ptr<LineDevice> OpenLine(int port) override {
    if (port < 0 || port > 3) throw Error(kErrDeviceUnavailable, "");
    LineSpec spec = LineSpecFromEnvironment(port);
    std::string reason;
    std::unique_ptr<LineDevice> device =
        GatherWrites(OpenLineDevice(spec, kSendStallMillis, &reason), *this);
    if (device != nullptr) {
      callerFd_ = device->PollDescriptor();
      return device;
    }
    // Why a device or a descriptor failed has never been part of the message; a connect's
    // reason is what the sysop needs to know.
    if (spec.kind != LineSpec::kTcp) throw Error(kErrDeviceUnavailable, "");
    std::string setting = "DIALDEX_COM" + std::to_string(port + 1);
    throw Error(kErrDeviceUnavailable,
                std::string(std::getenv(setting.c_str())) + " (" + setting + "): " + reason);
  }

  std::string NamedLine() override { return NamedLineSetting(); }

  std::unique_ptr<LineDevice> OpenNamedLine(const std::string& name, const char* source) override {
    LineSpec spec = ParseLineSpec(0, name.c_str());
    // The caller on standard input or output: those are no sysop's terminal (before the line
    // puts them in raw mode, so that the keyboard's modes are not the ones kept).
    if (spec.OnStandardDescriptors()) LeaveConsole();
    std::string reason;
    std::unique_ptr<LineDevice> device =
        GatherWrites(OpenLineDevice(spec, kSendStallMillis, &reason), *this);
    if (device == nullptr)
      throw Error(kErrDeviceUnavailable, name + " (" + source + "): " + reason);
    return device;
  }

  Descriptor DescriptorKind(int fd) override { return DescriptorKindOf(fd); }

  int KeyboardPeek() override {
    PumpKeyboard();
    return keys_.empty() ? 0 : keys_.front();
  }

  int KeyboardRead() override {
    PumpKeyboard();
    if (keys_.empty()) return 0;
    int word = keys_.front();
    keys_.pop_front();
    return word;
  }

  bool HasKeyboard() const override { return console_ && keyboardTerminal_; }

  std::string WhyNoSysopTerminal() override {
    if (isatty(STDIN_FILENO) == 1) return {};
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return "standard input is closed";
    if (S_ISSOCK(st.st_mode)) return "standard input is a socket";
    if (S_ISFIFO(st.st_mode)) return "standard input is a pipe or FIFO";
    if (S_ISREG(st.st_mode)) return "standard input is a file";
    if (S_ISCHR(st.st_mode)) return "standard input is a device that is no terminal (/dev/null?)";
    return "standard input is no terminal";
  }

  bool ShellEnabled() const override { return shellEnabled_; }

  bool GatewayEnabled() const override { return gatewayEnabled_; }
  std::string GatewayAllowSetting() const override {
    const char* value = std::getenv("DIALDEX_GATEWAY_ALLOW");
    return value != nullptr ? value : "";
  }

  void Log(const std::string& text) override { ReportToLog(callerFd_, text); }

  int64_t MonotonicMillis() override { return MonotonicNowMillis(); }
  int64_t CoarseMillis() override { return MonotonicCoarseMillis(); }

  LocalTime LocalNow() override {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  }

  void WaitForInput(LineDevice* line, int millis) override {
    WaitForInputOr(line, millis, -1, false);
  }

  void WaitForInputOr(LineDevice* line, int millis, int alsoFd, bool writable) override {
    Draw();
    PumpKeyboard();
    if (!keys_.empty()) return;
    int timeout = std::max(millis, 0);
    if (!pending_.empty()) {
      // A partial escape sequence: wake up when its pause is over.
      int left = kEscapeTimeoutMillis - static_cast<int>(MonotonicNowMillis() - lastKeyByteAt_);
      timeout = std::clamp(left, 0, timeout);
    }
    pollfd fds[4];
    nfds_t count = 0;
    if (line != nullptr && line->PollDescriptor() >= 0)
      fds[count++] = {line->PollDescriptor(), POLLIN, 0};
    if (alsoFd >= 0) fds[count++] = {alsoFd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
    if (console_ && keyboardLive_) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    // A frame the terminal has not taken yet: wake when it takes output again.
    if (drawing_ && screen_ && screen_->pending()) fds[count++] = {screen_->fd(), POLLOUT, 0};
    // The signals that end a wait are blocked until ppoll() waits, so none is missed in between.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    // A signal not seen before ends the wait at once; one seen already (the kit may have nothing
    // to do about it, in a local session) does not turn the wait into a busy loop.
    if (hangupsSignalled == seenHangups_ && terminatesSignalled == seenTerminates_) {
      timespec ts{timeout / 1000, (timeout % 1000) * 1000000L};
      ppoll(fds, count, &ts, &old);  // EINTR: back to the caller, which looks again
    }
    seenHangups_ = hangupsSignalled;
    seenTerminates_ = terminatesSignalled;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    lookAfterWait_ = true;
    if (line != nullptr) line->AfterWait();
  }

  void Sleep(int millis) override {
    Draw();
    if (millis <= 0) return;
    timespec ts{millis / 1000, (millis % 1000) * 1000000L};
    nanosleep(&ts, nullptr);  // a signal ends it early; the kit looks at the clock
    lookAfterWait_ = true;
  }

  bool LocalScreenShown() const override { return drawing_; }

  void ScreenChanged(const ScreenModel&) override {
    if (MonotonicCoarseMillis() - lastDraw_ >= kDrawIntervalMillis) Draw();
  }

  void RunShell() override {
    if (!console_ || !keyboardTerminal_) return;
    // The shell writes the terminal through the description the door shares with it: that one
    // is given back as it was, and the door's own is opened again afterwards.
    if (drawing_) {
      screen_->Discard();
      screen_->Send(kShellBytes);
      screen_->FlushWithin(kShellWriteMillis);
      CloseScreen();
    }
    if (keyboardRaw_) LeaveRawMode(STDIN_FILENO, false);

    // The shell's job control keys are the shell's: the door lets them pass while it waits.
    struct sigaction ignore {
    }, oldQuit{}, oldTstp{}, oldTtou{}, oldTtin{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigaction(SIGTSTP, &ignore, &oldTstp);
    sigaction(SIGTTOU, &ignore, &oldTtou);
    sigaction(SIGTTIN, &ignore, &oldTtin);

    pid_t foreground = isatty(STDIN_FILENO) ? tcgetpgrp(STDIN_FILENO) : -1;
    pid_t child = fork();
    if (child == 0) {
      for (int sig :
           {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTOU, SIGTTIN, SIGHUP, SIGTERM, SIGWINCH}) {
        signal(sig, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      CloseInheritedDescriptorsInChild();
      const char* shell = std::getenv("SHELL");
      if (shell != nullptr && *shell != '\0') execl(shell, shell, static_cast<char*>(nullptr));
      execl("/bin/sh", "sh", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // A shell with job control may leave its own process group in the foreground.
    if (foreground > 0) tcsetpgrp(STDIN_FILENO, foreground);

    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTSTP, &oldTstp, nullptr);
    sigaction(SIGTTOU, &oldTtou, nullptr);
    sigaction(SIGTTIN, &oldTtin, nullptr);

    if (keyboardRaw_) EnterRawMode(STDIN_FILENO);
    pending_.clear();
    lookAfterWait_ = true;
    if (drawing_) OpenScreen();
    renderer_.Invalidate();
  }

  // A SIGHUP is the caller hanging up (a board signals it so), unless the sysop's terminal has
  // itself hung up (its window closed, its ssh session dropped) while the caller's line is
  // still there, which is what the serial driver has found when it asks: then the door goes on
  // without a local screen and keyboard, as with a caller on stdio.
  bool HangupSignalled() override {
    if (hangupsSignalled != judgedHangups_) {
      judgedHangups_ = hangupsSignalled;
      if (console_ && SysopTerminalGone()) {
        LeaveConsole();
      } else if (hangupsSignalled != 0) {
        carrierHangup_ = true;
      }
    }
    return carrierHangup_;
  }
  bool TerminateSignalled() override { return terminatesSignalled != 0; }
  bool AnyHangupSignalled() override { return hangupsSignalled != 0; }

  // The last look of the screen, then the terminal handed back: what the terminal takes
  // within the way out's bound.
  void Restore() override {
    if (terminalRestored) return;
    Draw();
    if (drawing_ && screen_ && screen_->pending() && screen_->FlushWithin(kExitWriteMillis)) Draw();
    RestoreTerminalNow();
  }

 private:
  static constexpr int kDrawIntervalMillis = 30;
  static constexpr int kLookCalls = 256;
  static constexpr int kShellWriteMillis = 2000;  // the sysop asked for the terminal: it works
  static constexpr std::size_t kMaxQueuedKeys = 64;

  // Moves what the sysop typed from standard input into the key queue. Standard input is looked
  // at as the line is (drivers/line_devices.cpp): always after a wait, else every kLookCalls
  // looks and once the coarse clock has moved on, so that a non-stop browse that looks for keys
  // several times a record makes no system call and reads no precise clock a record, and a key
  // still counts within a few milliseconds.
  void PumpKeyboard() {
    if (!console_) return;
    const int64_t now = MonotonicCoarseMillis();
    if (!lookAfterWait_ && ++looksSinceLook_ < kLookCalls && now == lastLook_) {
      if (!pending_.empty()) DecodePending();  // a lone Esc's pause may be over
      return;
    }
    lastLook_ = now;
    looksSinceLook_ = 0;
    lookAfterWait_ = false;
    while (keyboardLive_ && keys_.size() < kMaxQueuedKeys) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      if (p.revents & POLLIN) {
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
          pending_.append(buf, static_cast<std::size_t>(n));
          lastKeyByteAt_ = MonotonicNowMillis();
          DecodePending();
          if (static_cast<std::size_t>(n) < sizeof buf) break;
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      }
      // End of file, or the terminal is gone: a keyboard that never has a key.
      keyboardLive_ = false;
    }
    DecodePending();
  }

  void DecodePending() {
    bool timedOut = !keyboardLive_ || MonotonicNowMillis() - lastKeyByteAt_ >= kEscapeTimeoutMillis;
    while (!pending_.empty()) {
      KeyDecode d = DecodeKey(pending_, timedOut);
      if (d.kind == KeyDecode::kPartial) break;
      if (d.kind != KeyDecode::kDropped) keys_.push_back(d.word);
      pending_.erase(0, d.consumed);
    }
  }

  // Draws what changed since the last frame, unless the terminal has not taken that one yet:
  // then nothing is made now, and the next frame that goes brings it up to date.
  void Draw() {
    if (!drawing_) return;
    lastDraw_ = MonotonicCoarseMillis();
    bool ready = screen_->Flush();
    if (screen_->gone()) {
      StopDrawing();  // a terminal that has gone away is not drawn on any more
      return;
    }
    if (!ready) return;
    if (resized || terminalRows_ == 0) {
      resized = 0;
      renderer_.Invalidate();
      winsize size{};
      bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0;
      terminalRows_ = known ? size.ws_row : kScreenRows;
      terminalCols_ = known && size.ws_col > 0 ? size.ws_col : kScreenCols;
      ComposeResetBytes(terminalRows_);
    }
    std::string out = renderer_.Draw(local_, terminalRows_, terminalCols_);
    if (!out.empty()) screen_->Send(out);
    if (screen_->gone()) StopDrawing();
  }

  // The sysop's terminal hung up: its reads end, its writes fail. Asked at once, without
  // waiting.
  bool SysopTerminalGone() const {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
    if (poll(fds, 2, 0) < 0) return false;
    return (fds[0].revents & POLLHUP) != 0 || (fds[1].revents & (POLLHUP | POLLERR)) != 0;
  }

  void OpenScreen() {
    screen_ = std::make_unique<TerminalOutput>(STDOUT_FILENO);
    screenFd = screen_->fd();
    sharedScreenFlags = screen_->sharedFlags();
    sharedScreenFd = screen_->sharedFd();
  }

  void CloseScreen() {
    screenFd = -1;
    sharedScreenFd = -1;
    if (screen_) screen_->Release();
  }

  void StopDrawing() {
    drawing_ = false;
    CloseScreen();
  }

  // No local console: the caller turned out to be on standard input or output, or the sysop's
  // terminal has gone away.
  void LeaveConsole() {
    if (!console_) return;
    if (keyboardRaw_) LeaveRawMode(STDIN_FILENO, true);
    keyboardRaw_ = false;
    console_ = false;
    StopDrawing();
    pending_.clear();
    keys_.clear();
  }

  const ScreenModel& local_;  // the local screen drawn on the sysop's terminal
  bool console_ = false;
  bool keyboardTerminal_ = false;  // standard input is a terminal: the sysop's keyboard
  bool shellEnabled_ = false;      // DIALDEX_SHELL=on
  bool gatewayEnabled_ = false;    // DIALDEX_GATEWAY=on
  int callerFd_ = -1;              // the caller's line, which is no log
  bool keyboardRaw_ = false;
  bool keyboardLive_ = true;
  bool drawing_ = false;
  std::string pending_;  // keyboard bytes not yet decoded
  int64_t lastKeyByteAt_ = 0;
  int64_t lastLook_ = 0;       // the coarse clock when standard input was last looked at
  int looksSinceLook_ = 0;     // looks since then that did not look at it
  bool lookAfterWait_ = true;  // a wait ended since: look at once
  std::deque<int> keys_;
  Renderer renderer_;
  int terminalRows_ = 0;  // 0: not asked yet
  int terminalCols_ = kScreenCols;
  int64_t lastDraw_ = 0;
  sig_atomic_t seenHangups_;
  sig_atomic_t seenTerminates_;
  sig_atomic_t judgedHangups_;              // SIGHUPs HangupSignalled has looked at
  bool carrierHangup_ = false;              // one of them was the caller's
  std::unique_ptr<TerminalOutput> screen_;  // while drawing_
};

}  // namespace

std::unique_ptr<Platform> MakeRealPlatform(const ScreenModel& screen) {
  // Counted before the handlers go in: a SIGHUP between the two must not be taken as old.
  const sig_atomic_t hangups = hangupsSignalled;
  const sig_atomic_t terminates = terminatesSignalled;
  InstallSignalHandlers();
  return std::make_unique<RealPlatform>(screen, hangups, terminates);
}

}  // namespace dex
