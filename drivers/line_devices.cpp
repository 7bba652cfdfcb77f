#include "drivers/line_devices.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/text.h"
#include "drivers/telnet.h"

namespace dex {

namespace {

// ---- kept terminal modes (read by the fatal-signal handler, so plain fixed storage) ----

struct KeptModes {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  dev_t device = 0;
  termios original{};
};
constexpr int kMaxKept = 8;
KeptModes kept[kMaxKept];

KeptModes* FindKept(dev_t device) {
  for (auto& k : kept) {
    if (k.used && k.device == device) return &k;
  }
  return nullptr;
}

// Set from signal handlers: 1 = a request to end (short stall limit), 2 = a hang-up (no wait).
volatile sig_atomic_t sendsInterrupted = 0;
constexpr int64_t kEndingStallMillis = 2000;

// A non-blocking descriptor of our own on the same file as fd (which belongs to someone else).
int ReopenNonBlocking(int fd, int access) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A caller's short replies (a prompt, the status line after a stopped run) leave at once
// instead of waiting for the peer's delayed ACK. On a socket that is no TCP socket the option
// is refused, which changes nothing.
void SendWithoutDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool IsDeviceButNoTerminal(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd) != 1;
}

bool SpeedCode(long baud, speed_t* code) {
  static constexpr struct {
    long baud;
    speed_t code;
  } kSpeeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},    {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

// One line over a read descriptor and a write descriptor (the same one for a device or fd:N).
class TerminalLine : public LineDevice {
 public:
  struct Setup {
    int readFd = -1, writeFd = -1;
    bool ownsRead = false, ownsWrite = false;
    bool device = false;  // opened from a path: speeds are programmed
    bool socket = false;  // writes by send(MSG_DONTWAIT)
    bool telnet = false;
    CallerCharset charset = CallerCharset::kCp437;
    int stallMillis = kSendStallMillis;
  };
  explicit TerminalLine(const Setup& s) : s_(s) {
    rawRead_ = EnterRawMode(s_.readFd);
    if (s_.writeFd != s_.readFd) rawWrite_ = EnterRawMode(s_.writeFd);
    terminal_ = isatty(s_.writeFd) == 1;
  }

  ~TerminalLine() override {
    if (rawWrite_) LeaveRawMode(s_.writeFd, true);
    if (rawRead_) LeaveRawMode(s_.readFd, true);
    if (s_.ownsWrite && s_.writeFd != s_.readFd) close(s_.writeFd);
    if (s_.ownsRead) close(s_.readFd);
  }

  bool SetSpeed(long baud) override {
    if (!s_.device) return true;  // a descriptor has no speed to program
    speed_t code;
    if (!SpeedCode(baud, &code)) return false;
    termios t{};
    if (tcgetattr(s_.readFd, &t) != 0) return true;  // not a terminal: nothing to program
    cfsetspeed(&t, code);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CREAD;
    return tcsetattr(s_.readFd, TCSANOW, &t) == 0;
  }

  long ReadAvailable(unsigned char* buf, std::size_t max) override {
    if (hungUp_) return -1;
    if (max == 0) return 0;
    // The kit looks for keys several times a record in a non-stop browse and every few records
    // in a scan. The descriptor is looked at after a wait or a send that had to wait, every
    // kLookCalls looks, and once the coarse clock has moved on (a few milliseconds): that keeps
    // a record from costing a system call or a precise clock reading, and a key still stops the
    // run within a few milliseconds at any speed.
    if (!lookNow_ && ++looksSincePoll_ < kLookCalls && MonotonicCoarseMillis() == lastEmptyPoll_) {
      return 0;
    }
    pollfd p{s_.readFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
      lastEmptyPoll_ = MonotonicCoarseMillis();
      looksSincePoll_ = 0;
      lookNow_ = false;
      return 0;
    }
    if (p.revents & POLLIN) {
      ssize_t n = read(s_.readFd, buf, max);
      if (n > 0) {
        lookNow_ = true;  // there may be more behind it
        return static_cast<long>(n);
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
      return HangUp();  // end of file, EIO, ...
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return HangUp();
    return 0;
  }

  bool WriteAll(const unsigned char* data, std::size_t size) override {
    if (hungUp_) return false;
    std::size_t done = 0;
    int64_t lastProgress = MonotonicNowMillis();
    while (done < size) {
      // A descriptor of someone else's that we could not reopen blocks: only write once poll()
      // says there is room, and not more than a pipe takes at once.
      bool blocking = !s_.ownsWrite && !s_.socket;
      if (blocking) {
        lookNow_ = true;
        Room room = WaitWritable(lastProgress);
        if (room == Room::kLost) return false;
        if (room == Room::kPastDeadline) return true;  // the rest is dropped: the time is up
      }
      std::size_t chunk = size - done;
      if (blocking) chunk = std::min<std::size_t>(chunk, PIPE_BUF);
      ssize_t n = s_.socket ? send(s_.writeFd, data + done, chunk, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(s_.writeFd, data + done, chunk);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        lastProgress = MonotonicNowMillis();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        lookNow_ = true;  // time has passed: the caller may have pressed a key meanwhile
        Room room = WaitWritable(lastProgress);
        if (room == Room::kLost) return false;
        if (room == Room::kPastDeadline) return true;
        continue;
      }
      return Lost();  // EPIPE, EIO, ...
    }
    return true;
  }

  void SetSendDeadline(int64_t millis) override { deadline_ = millis; }

  bool CarrierPresent() override {
    if (hungUp_) return false;
    // Asked before every send: a look every few milliseconds is enough to notice a hang-up,
    // which every read and write also sees at once.
    int64_t now = MonotonicCoarseMillis();
    if (now - lastCarrierCheck_ < kCarrierCheckMillis) return true;
    lastCarrierCheck_ = now;
    if (std::optional<int> lines = ModemLines()) return (*lines & TIOCM_CAR) != 0;
    // The serial driver drains the line before it asks, so a hang-up with bytes still unread
    // loses nothing the caller would see answered.
    pollfd p{s_.readFd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      HangUp();
      return false;
    }
    return true;
  }

  int PollDescriptor() const override { return s_.readFd; }

  long UnsentBytes() override {
    if (hungUp_) return 0;
    int queued = 0;
    // A pipe has no output queue of its own: what it holds is what the reader has not read.
    const unsigned long request = s_.socket ? SIOCOUTQ : terminal_ ? TIOCOUTQ : FIONREAD;
    if (ioctl(s_.writeFd, request, &queued) != 0) return 0;
    return queued;
  }

  // A driver that does not hang the line up on a DCD drop shows it only in the modem lines.
  int CarrierLookMillis() const override { return ModemLines() ? kCarrierLookMillis : -1; }

  bool Telnet() const override { return s_.telnet; }
  CallerCharset Charset() const override { return s_.charset; }
  bool WritesToTerminal() const override { return terminal_; }

  void AfterWait() override {
    lookNow_ = true;
    lastCarrierCheck_ = kLongAgo;
  }

 private:
  // The modem lines (TIOCMGET) of a device whose carrier is read from them: one with CLOCAL off
  // that reports them (a pty does not); nullopt for every other line.
  std::optional<int> ModemLines() const {
    if (!s_.device) return std::nullopt;
    termios t{};
    int status = 0;
    if (tcgetattr(s_.readFd, &t) != 0 || (t.c_cflag & CLOCAL) ||
        ioctl(s_.readFd, TIOCMGET, &status) != 0) {
      return std::nullopt;
    }
    return status;
  }

  long HangUp() {
    hungUp_ = true;
    return -1;
  }
  bool Lost() {
    hungUp_ = true;
    return false;
  }

  enum class Room { kWritable, kLost, kPastDeadline };
  Room LostRoom() {
    hungUp_ = true;
    return Room::kLost;
  }

  // Waits for room to write. kLost (carrier lost) after the stall time without progress or when
  // the peer is gone; kPastDeadline once the send deadline has passed (the caller's time is up:
  // nothing more is waited for).
  Room WaitWritable(int64_t lastProgress) {
    for (;;) {
      int64_t stall = sendsInterrupted == 1 ? std::min<int64_t>(s_.stallMillis, kEndingStallMillis)
                                            : s_.stallMillis;
      const int64_t now = MonotonicNowMillis();
      int64_t left = stall - (now - lastProgress);
      if (left <= 0 || sendsInterrupted == 2) return LostRoom();
      if (deadline_ >= 0) {
        if (now >= deadline_) return Room::kPastDeadline;
        left = std::min(left, deadline_ - now);
      }
      pollfd p{s_.writeFd, POLLOUT, 0};
      int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
      if (r < 0 && errno != EINTR) return LostRoom();
      if (r <= 0) continue;
      if (p.revents & POLLOUT) return Room::kWritable;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return LostRoom();
    }
  }

  static constexpr int64_t kLongAgo = INT64_MIN / 2;
  static constexpr int kLookCalls = 256;
  static constexpr int64_t kCarrierCheckMillis = 5;
  static constexpr int kCarrierLookMillis = 1000;

  Setup s_;
  bool rawRead_ = false, rawWrite_ = false;
  bool terminal_ = false;  // the writes go to a tty or a pty
  bool hungUp_ = false;
  int64_t deadline_ = -1;             // SetSendDeadline
  bool lookNow_ = true;               // a wait or a send that waited since the last look
  int looksSincePoll_ = 0;            // looks that found the descriptor not due
  int64_t lastEmptyPoll_ = kLongAgo;  // coarse clock of the last poll that found nothing
  int64_t lastCarrierCheck_ = kLongAgo;
};

}  // namespace

Platform::Descriptor DescriptorKindOf(int fd) {
  using Descriptor = Platform::Descriptor;
  struct stat st {};
  if (fd < 0 || fcntl(fd, F_GETFD) == -1 || fstat(fd, &st) != 0) return Descriptor::kNotOpen;
  if (S_ISSOCK(st.st_mode)) {
    // A caller's connection: a stream with a peer. A listening socket, an unconnected one or a
    // datagram socket carries nobody.
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
      return Descriptor::kSocket;
    }
    return Descriptor::kOther;
  }
  // A device is a line when it is a terminal: /dev/null or /dev/zero is none.
  if (S_ISCHR(st.st_mode) && isatty(fd) == 1) return Descriptor::kTerminal;
  return Descriptor::kOther;
}

LineSpec ParseLineSpec(int port, const char* value) {
  LineSpec spec;
  if (value == nullptr) {
    if (port == 0 || port == 1) {
      spec.kind = LineSpec::kDevice;
      spec.path = port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
    }
    return spec;
  }
  std::string_view v = value;
  if (v.empty() || EqualsNoCaseAscii(v, "none")) return spec;
  if (EqualsNoCaseAscii(v, "stdio")) {
    spec.kind = LineSpec::kStdio;
    return spec;
  }
  if (v.size() > 4 && EqualsNoCaseAscii(v.substr(0, 4), "tcp:")) {
    if (std::optional<TcpAddress> address = ParseTcpAddress(v.substr(4))) {
      spec.kind = LineSpec::kTcp;
      spec.address = *address;
    }
    return spec;
  }
  if (v.size() > 3 && EqualsNoCaseAscii(v.substr(0, 3), "fd:")) {
    std::string_view digits = v.substr(3);
    if (digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return spec;
    }
    spec.kind = LineSpec::kDescriptor;
    spec.fd = std::atoi(std::string(digits).c_str());
    return spec;
  }
  spec.kind = LineSpec::kDevice;
  spec.path = std::string(v);
  return spec;
}

LineSpec LineSpecFromEnvironment(int port) {
  std::string name = "DIALDEX_COM" + std::to_string(port + 1);
  return ParseLineSpec(port, std::getenv(name.c_str()));
}

std::unique_ptr<LineDevice> OpenLineDevice(const LineSpec& spec, int stallMillis,
                                           std::string* reason) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  TerminalLine::Setup s;
  s.stallMillis = stallMillis;
  switch (spec.kind) {
    case LineSpec::kNone:
      *reason = "not a line (stdio, fd:N, tcp:HOST:PORT or a device path)";
      return nullptr;
    case LineSpec::kDevice: {
      int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        *reason = std::strerror(errno);
        return nullptr;
      }
      // A device that is no terminal (/dev/null, /dev/zero) is no line: one never ends, the
      // other has nobody on it.
      if (isatty(fd) != 1) {
        close(fd);
        *reason = "not a terminal";
        return nullptr;
      }
      s.readFd = s.writeFd = fd;
      s.ownsRead = s.ownsWrite = true;
      s.device = true;
      break;
    }
    case LineSpec::kTcp: {
      // The door's own connection to a port the BBS listens on: plain bytes, its own socket.
      int fd = ConnectTcp(spec.address, kConnectTimeoutMillis, reason,
                          [] { return sendsInterrupted != 0; });
      if (fd < 0) return nullptr;
      s.readFd = s.writeFd = fd;
      s.ownsRead = s.ownsWrite = true;
      s.socket = true;
      break;
    }
    case LineSpec::kStdio:
    case LineSpec::kDescriptor: {
      int in = spec.kind == LineSpec::kStdio ? STDIN_FILENO : spec.fd;
      int out = spec.kind == LineSpec::kStdio ? STDOUT_FILENO : spec.fd;
      using Descriptor = Platform::Descriptor;
      if (DescriptorKindOf(in) == Descriptor::kNotOpen ||
          DescriptorKindOf(out) == Descriptor::kNotOpen) {
        *reason = spec.kind == LineSpec::kStdio
                      ? "standard input or output is closed"
                      : "descriptor " + std::to_string(spec.fd) + " is not open";
        return nullptr;
      }
      if (IsDeviceButNoTerminal(in) || IsDeviceButNoTerminal(out)) {
        *reason =
            spec.kind == LineSpec::kStdio
                ? "standard input or output is a device that is no terminal"
                : "descriptor " + std::to_string(spec.fd) + " is a device that is no terminal";
        return nullptr;
      }
      s.readFd = in;
      s.socket = IsSocket(out);
      if (s.socket) SendWithoutDelay(out);
      s.writeFd = s.socket ? out : ReopenNonBlocking(out, O_WRONLY);
      if (s.writeFd >= 0) {
        s.ownsWrite = !s.socket;
      } else {
        s.writeFd = out;
      }
      break;
    }
  }
  s.charset = CallerCharsetFromEnvironment(s.readFd);
  // A tcp: line is the door's own connection to a bridge: plain bytes, like a loopback peer.
  TelnetChoice telnet =
      ChooseTelnet(s.readFd, spec.kind == LineSpec::kTcp, TelnetSettingFromEnvironment(s.readFd));
  s.telnet = telnet.on;
  if (!telnet.reason.empty()) ReportToLog(s.readFd, telnet.reason);
  return std::make_unique<TerminalLine>(s);
}

std::unique_ptr<LineDevice> OwnedSocketLine(int fd, int stallMillis) {
  if (fd < 0) return nullptr;
  TerminalLine::Setup s;
  s.readFd = s.writeFd = fd;
  s.ownsRead = s.ownsWrite = true;
  s.socket = true;
  s.stallMillis = stallMillis;
  return std::make_unique<TerminalLine>(s);
}

void ReportToLog(int lineFd, const std::string& text) {
  // A terminal is no log: the sysop's (where the local screen is drawn) or a pty the BBS reads
  // for the caller. Nor is the caller's line itself (a socket handed over as every standard
  // descriptor).
  if (isatty(STDERR_FILENO)) return;
  struct stat line {};
  struct stat log {};
  if (lineFd >= 0 && fstat(lineFd, &line) == 0 && fstat(STDERR_FILENO, &log) == 0 &&
      line.st_dev == log.st_dev && line.st_ino == log.st_ino) {
    return;
  }
  std::string message = "dialdex: " + text + "\n";
  (void)!write(STDERR_FILENO, message.data(), message.size());
}

TelnetSetting TelnetSettingFromEnvironment(int lineFd) {
  TelnetSetting setting = TelnetSetting::kAuto;
  const char* value = std::getenv("DIALDEX_TELNET");
  if (value != nullptr && *value != '\0' && !ParseTelnetSetting(value, &setting)) {
    ReportToLog(lineFd,
                std::string("DIALDEX_TELNET=") + value + " is not auto, on or off: auto is used");
  }
  return setting;
}

CallerCharset CallerCharsetFromEnvironment(int lineFd) {
  CallerCharset charset = CallerCharset::kCp437;
  const char* value = std::getenv("DIALDEX_CHARSET");
  if (value != nullptr && *value != '\0' && !ParseCallerCharset(value, &charset)) {
    ReportToLog(lineFd,
                std::string("DIALDEX_CHARSET=") + value + " is not cp437 or utf8: cp437 is used");
  }
  return charset;
}

bool EnterRawMode(int fd) {
  termios t{};
  struct stat st {};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0 || fstat(fd, &st) != 0) return false;
  if (FindKept(st.st_rdev) == nullptr) {
    for (auto& k : kept) {
      if (!k.used) {
        k.fd = fd;
        k.device = st.st_rdev;
        k.original = t;
        k.used = 1;
        break;
      }
    }
  }
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

void LeaveRawMode(int fd, bool forget) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  KeptModes* k = FindKept(st.st_rdev);
  if (k == nullptr) return;
  tcsetattr(fd, TCSANOW, &k->original);
  if (forget) k->used = 0;
}

void RestoreTerminalModes() {
  for (int i = kMaxKept - 1; i >= 0; --i) {
    if (kept[i].used) tcsetattr(kept[i].fd, TCSANOW, &kept[i].original);
  }
}

void InterruptLineSends(bool hangUp) {
  if (hangUp) {
    sendsInterrupted = 2;
  } else if (sendsInterrupted == 0) {
    sendsInterrupted = 1;
  }
}

void CloseInheritedDescriptorsInChild() {
  // close_range is one call; an older kernel refuses it, and then each descriptor that may be
  // open is closed (only async-signal-safe calls: this runs between fork and exec).
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  long most = sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = 3; fd < most; ++fd)
    close(fd);
}

}  // namespace dex
