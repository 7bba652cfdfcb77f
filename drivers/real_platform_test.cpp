#include "drivers/real_platform.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "drivers/screen.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

using testing::PtyPair;
using testing::TempDir;

// Puts a descriptor on standard input (or output) for one test and back afterwards.
class Redirect {
 public:
  Redirect(int target, int fd) : target_(target), saved_(dup(target)) { dup2(fd, target); }
  ~Redirect() {
    dup2(saved_, target_);
    close(saved_);
  }

 private:
  int target_, saved_;
};

// The environment of the test's node: which ports stand for what.
class RealPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DIALDEX_COM1", "DIALDEX_COM2", "DIALDEX_COM3", "DIALDEX_COM4"}) {
      setenv(name, "", 1);
    }
    // The sysop's terminal: only a terminal is a keyboard. Raw from the start, so that what is
    // typed before the platform takes it is not held for a line or echoed.
    keyboard_[0] = terminal_.slave;
    keyboard_[1] = terminal_.master;
    termios t{};
    ASSERT_EQ(tcgetattr(terminal_.slave, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(terminal_.slave, TCSANOW, &t), 0);
  }
  void TearDown() override {
    for (const char* name : {"DIALDEX_COM1", "DIALDEX_COM2", "DIALDEX_COM3", "DIALDEX_COM4",
                             "DIALDEX_LINE", "DIALDEX_SHELL"}) {
      unsetenv(name);
    }
  }
  // The sysop types: the keys are there for the door's next look, which comes once the coarse
  // clock has moved on (between waits the keyboard is looked at no more often than that, or
  // every few hundred looks).
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keyboard_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    usleep(500);
    const int64_t typedAt = MonotonicCoarseMillis();
    for (int i = 0; i < 100 && MonotonicCoarseMillis() == typedAt; ++i)
      usleep(1000);
  }
  PtyPair terminal_;
  int keyboard_[2] = {-1, -1};  // the terminal's two ends: standard input, and where keys come from
  ScreenModel screen;           // the local screen the platform draws
};

// Why the platform could not open a line: the message of the error it threw.
template <typename Open>
std::string FailureOf(Open open) {
  try {
    open();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrDeviceUnavailable);
    return e.what();
  }
  ADD_FAILURE() << "the line opened";
  return "(opened)";
}

TEST_F(RealPlatformTest, CallerBytesNeverReachTheKeyboard) {
  PtyPair pty;
  setenv("DIALDEX_COM1", ("fd:" + std::to_string(pty.slave)).c_str(), 1);
  Redirect in(0, keyboard_[0]);
  auto platform = MakeRealPlatform(screen);
  ASSERT_TRUE(platform->HasKeyboard());
  auto line = platform->OpenLine(0);
  ASSERT_NE(line, nullptr);

  // The caller sends what the sysop's F5, F8 and F10 would send.
  const std::string keys = "\x1b[15~\x1b[19~\x1b[21~\x1bOP";
  ASSERT_EQ(write(pty.master, keys.data(), keys.size()), ssize_t(keys.size()));
  int64_t start = MonotonicNowMillis();
  platform->WaitForInput(line.get(), 2000);
  EXPECT_LT(MonotonicNowMillis() - start, 1000);  // the line woke the wait
  EXPECT_EQ(platform->KeyboardPeek(), 0);
  EXPECT_EQ(platform->KeyboardRead(), 0);
  std::string got;
  unsigned char buf[64];
  for (int i = 0; i < 50 && got.size() < keys.size(); ++i) {
    long n = line->ReadAvailable(buf, sizeof buf);
    ASSERT_GE(n, 0);
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    if (n == 0) usleep(5000);
  }
  EXPECT_EQ(got, keys);  // they are the caller's bytes, for the door to read as text
  EXPECT_EQ(platform->KeyboardPeek(), 0);

  // The same bytes typed on the sysop's keyboard are the function keys.
  Type("\x1b[15~x");
  EXPECT_EQ(platform->KeyboardPeek(), 0x3F00);
  EXPECT_EQ(platform->KeyboardPeek(), 0x3F00);  // still waiting
  EXPECT_EQ(platform->KeyboardRead(), 0x3F00);
  EXPECT_EQ(platform->KeyboardRead(), 'x');
  EXPECT_EQ(platform->KeyboardPeek(), 0);
  line.reset();
}

TEST_F(RealPlatformTest, LoneEscIsAKeyAfterAShortPause) {
  Redirect in(0, keyboard_[0]);
  auto platform = MakeRealPlatform(screen);
  Type("\x1b");
  EXPECT_EQ(platform->KeyboardPeek(), 0);  // could be the start of a function key
  int64_t start = MonotonicNowMillis();
  platform->WaitForInput(nullptr, 2000);
  int64_t waited = MonotonicNowMillis() - start;
  EXPECT_GE(waited, 30);
  EXPECT_LT(waited, 500);  // the pause, not the whole wait
  EXPECT_EQ(platform->KeyboardRead(), 0x011B);
  // A sequence split across two reads is still one key.
  Type("\x1b[");
  EXPECT_EQ(platform->KeyboardPeek(), 0);
  Type("19~");
  EXPECT_EQ(platform->KeyboardRead(), 0x4200);
}

// Standard input that is no terminal is no keyboard: a pipe, a socket or /dev/null there is the
// board's or the caller's, and its bytes never reach the sysop's functions.
TEST_F(RealPlatformTest, StandardInputThatIsNoTerminalIsNoKeyboard) {
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  Redirect in(0, pipes[0]);
  const std::string f5 = "\x1b[15~";
  ASSERT_EQ(write(pipes[1], f5.data(), f5.size()), ssize_t(f5.size()));
  auto platform = MakeRealPlatform(screen);
  EXPECT_FALSE(platform->HasKeyboard());
  platform->WaitForInput(nullptr, 50);
  EXPECT_EQ(platform->KeyboardPeek(), 0);
  EXPECT_EQ(platform->WhyNoSysopTerminal(), "standard input is a pipe or FIFO");
  platform.reset();
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  Redirect socketIn(0, sockets[0]);
  EXPECT_EQ(MakeRealPlatform(screen)->WhyNoSysopTerminal(), "standard input is a socket");
  close(sockets[0]);
  close(sockets[1]);
  close(pipes[0]);
  close(pipes[1]);
}

TEST_F(RealPlatformTest, KeyboardAtEndOfFileNeverHasAKeyAndDoesNotSpin) {
  int devnull = open("/dev/null", O_RDONLY);
  Redirect in(0, devnull);
  close(devnull);
  auto platform = MakeRealPlatform(screen);
  EXPECT_FALSE(platform->HasKeyboard());  // /dev/null is no terminal
  EXPECT_EQ(platform->WhyNoSysopTerminal(),
            "standard input is a device that is no terminal (/dev/null?)");
  EXPECT_EQ(platform->KeyboardPeek(), 0);
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  int64_t start = MonotonicNowMillis();
  platform->WaitForInput(nullptr, 300);
  platform->WaitForInput(nullptr, 300);
  int64_t waited = MonotonicNowMillis() - start;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  EXPECT_GE(waited, 550);
  double cpuMillis = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_LT(cpuMillis, 50.0);
  EXPECT_EQ(platform->KeyboardRead(), 0);
}

TEST_F(RealPlatformTest, CallerOnStdioMeansNoLocalKeyboard) {
  setenv("DIALDEX_COM2", "stdio", 1);
  Redirect in(0, keyboard_[0]);
  Type("x");
  auto platform = MakeRealPlatform(screen);
  EXPECT_FALSE(platform->HasKeyboard());
  EXPECT_FALSE(platform->LocalScreenShown());  // no window is drawn for nobody
  EXPECT_EQ(platform->KeyboardPeek(), 0);      // that byte is the caller's
  auto line = platform->OpenLine(1);
  ASSERT_NE(line, nullptr);
  unsigned char b[4];
  long n = 0;
  for (int i = 0; i < 50 && n == 0; ++i)
    n = line->ReadAvailable(b, sizeof b);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(b[0], 'x');
  // An inherited descriptor 0 is the caller on standard input as well.
  setenv("DIALDEX_COM2", "", 1);
  setenv("DIALDEX_COM1", "fd:0", 1);
  line.reset();
  platform.reset();
  EXPECT_FALSE(MakeRealPlatform(screen)->HasKeyboard());
}

TEST_F(RealPlatformTest, ALineNamedOutrightDecidesTheLocalConsole) {
  Redirect in(0, keyboard_[0]);
  setenv("DIALDEX_COM1", "stdio", 1);
  setenv("DIALDEX_LINE", "fd:7", 1);  // overrides what the ports say
  EXPECT_TRUE(MakeRealPlatform(screen)->HasKeyboard());
  setenv("DIALDEX_COM1", "/dev/ttyS0", 1);
  setenv("DIALDEX_LINE", "stdio", 1);
  auto platform = MakeRealPlatform(screen);
  EXPECT_FALSE(platform->HasKeyboard());
  EXPECT_EQ(platform->NamedLine(), "stdio");
  unsetenv("DIALDEX_LINE");
  platform.reset();

  // A DOOR32.SYS handle on standard input is the caller there: no keyboard from then on.
  platform = MakeRealPlatform(screen);
  EXPECT_TRUE(platform->HasKeyboard());
  EXPECT_EQ(platform->NamedLine(), "");
  auto line = platform->OpenNamedLine("fd:0", "DOOR32.SYS line 2");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(platform->HasKeyboard());
  Type("x");
  EXPECT_EQ(platform->KeyboardPeek(), 0);  // that byte is the caller's
}

// A loopback TCP connection: the door's end and the caller's.
struct TcpPair {
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
      caller = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        door = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  ~TcpPair() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  int door = -1, caller = -1, port = 0;
};

bool NoDelay(int fd) {
  int on = 0;
  socklen_t len = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

TEST_F(RealPlatformTest, EveryTcpLineSendsWithoutDelay) {
  setenv("DIALDEX_TELNET", "off", 1);
  enum class Way { kPort, kStdio, kDoor32Handle, kConnectBack };
  for (Way way : {Way::kPort, Way::kStdio, Way::kDoor32Handle, Way::kConnectBack}) {
    SCOPED_TRACE(static_cast<int>(way));
    TcpPair tcp;
    ASSERT_GE(tcp.door, 0);
    ASSERT_FALSE(NoDelay(tcp.door)) << "a new socket has Nagle's delay";
    const std::string fd = "fd:" + std::to_string(tcp.door);
    bool delayOff = false;
    switch (way) {
      case Way::kPort: {
        setenv("DIALDEX_COM1", fd.c_str(), 1);
        auto platform = MakeRealPlatform(screen);
        auto line = platform->OpenLine(0);
        delayOff = NoDelay(tcp.door);
        break;
      }
      case Way::kStdio: {
        Redirect in(0, tcp.door), out(1, tcp.door);
        setenv("DIALDEX_COM1", "stdio", 1);
        auto platform = MakeRealPlatform(screen);
        auto line = platform->OpenLine(0);
        delayOff = NoDelay(0) && NoDelay(1);
        break;
      }
      case Way::kDoor32Handle: {
        auto platform = MakeRealPlatform(screen);
        auto line = platform->OpenNamedLine(fd, "DOOR32.SYS line 2");
        delayOff = NoDelay(tcp.door);
        break;
      }
      case Way::kConnectBack: {
        // The BBS listens; the door connects to it.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        const std::string name = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        setenv("DIALDEX_COM1", name.c_str(), 1);
        auto platform = MakeRealPlatform(screen);
        auto line = platform->OpenLine(0);
        ASSERT_NE(line, nullptr);
        delayOff = NoDelay(line->PollDescriptor());
        close(listener);
        break;
      }
    }
    EXPECT_TRUE(delayOff);
  }
  unsetenv("DIALDEX_TELNET");
}

TEST_F(RealPlatformTest, WhatADescriptorIsAndWhyANamedLineFails) {
  using D = Platform::Descriptor;
  auto platform = MakeRealPlatform(screen);
  int sockets[2], pipes[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(pipe(pipes), 0);
  PtyPair pty;
  int null = open("/dev/null", O_RDWR);
  EXPECT_EQ(platform->DescriptorKind(sockets[0]), D::kSocket);
  EXPECT_EQ(platform->DescriptorKind(pipes[1]), D::kOther);
  EXPECT_EQ(platform->DescriptorKind(pty.slave), D::kTerminal);
  EXPECT_EQ(platform->DescriptorKind(null), D::kOther);  // a device that is no terminal
  EXPECT_EQ(platform->DescriptorKind(-1), D::kNotOpen);
  // Sockets that carry nobody: listening, unconnected, datagram.
  int listening = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  int datagram = socket(AF_INET, SOCK_DGRAM, 0);
  for (int fd : {listening, unconnected, datagram})
    EXPECT_EQ(platform->DescriptorKind(fd), D::kOther) << fd;
  for (int fd :
       {sockets[0], sockets[1], pipes[0], pipes[1], null, listening, unconnected, datagram})
    close(fd);
  pty.CloseMaster();
  pty.CloseSlave();
  EXPECT_EQ(platform->DescriptorKind(null), D::kNotOpen);

  EXPECT_EQ(FailureOf([&] { platform->OpenNamedLine("fd:x", "DIALDEX_LINE"); }),
            "fd:x (DIALDEX_LINE): not a line (stdio, fd:N, tcp:HOST:PORT or a device path)");
  EXPECT_EQ(FailureOf([&] { platform->OpenNamedLine("/nonexistent/tty", "DIALDEX_LINE"); }),
            "/nonexistent/tty (DIALDEX_LINE): No such file or directory");
  // A device is a line when it is a terminal: /dev/zero would never end.
  EXPECT_EQ(FailureOf([&] { platform->OpenNamedLine("/dev/zero", "DIALDEX_LINE"); }),
            "/dev/zero (DIALDEX_LINE): not a terminal");
  int zero = open("/dev/zero", O_RDWR);
  EXPECT_EQ(FailureOf([&] {
              platform->OpenNamedLine("fd:" + std::to_string(zero), "DOOR32.SYS line 2");
            }),
            "fd:" + std::to_string(zero) + " (DOOR32.SYS line 2): descriptor " +
                std::to_string(zero) + " is a device that is no terminal");
  close(zero);
  // Through a port: only a connect-back line says why (the classic message stays for devices).
  setenv("DIALDEX_COM1", "/nonexistent/tty", 1);
  EXPECT_EQ(FailureOf([&] { platform->OpenLine(0); }), "");
  for (int port : {2, 4, -1})
    EXPECT_EQ(FailureOf([&] { platform->OpenLine(port); }), "") << "port " << port;
  setenv("DIALDEX_COM1", "tcp:no-such-host.invalid:23", 1);
  const std::string why = FailureOf([&] { platform->OpenLine(0); });
  EXPECT_EQ(why.rfind("tcp:no-such-host.invalid:23 (DIALDEX_COM1): ", 0), 0u) << why;
}

TEST_F(RealPlatformTest, ShellRunsTheSysopsShellWithoutTheCallersLine) {
  PtyPair pty;
  setenv("DIALDEX_COM1", ("fd:" + std::to_string(pty.slave)).c_str(), 1);
  TempDir dir;
  std::string out = dir.PathOf("out");
  std::string oldShell = getenv("SHELL") ? getenv("SHELL") : "";
  setenv("SHELL", "/bin/sh", 1);
  // Nor a descriptor of the board's that the door was started with.
  int board[2];
  ASSERT_EQ(pipe(board), 0);
  // The sysop's commands come from the keyboard the shell inherits.
  Type("if [ -e /proc/$$/fd/" + std::to_string(pty.slave) + " ] || [ -e /proc/$$/fd/" +
       std::to_string(board[1]) + " ]; then echo leaked; else echo ok; fi > " + out + "\nexit\n");
  {
    Redirect in(0, keyboard_[0]);
    auto platform = MakeRealPlatform(screen);
    auto line = platform->OpenLine(0);
    ASSERT_NE(line, nullptr);
    platform->RunShell();
  }
  std::ifstream f(out);
  std::string word;
  f >> word;
  EXPECT_EQ(word, "ok");
  close(board[0]);
  close(board[1]);
  setenv("SHELL", oldShell.c_str(), 1);
}

TEST_F(RealPlatformTest, SignalsAreNotedNotFatal) {
  // In a child: the flags stay set for the life of the process.
  EXPECT_EXIT(
      {
        auto platform = MakeRealPlatform(screen);
        raise(SIGINT);
        raise(SIGPIPE);
        bool before = platform->HangupSignalled() || platform->TerminateSignalled();
        raise(SIGHUP);
        raise(SIGTERM);
        int64_t start = MonotonicNowMillis();
        platform->WaitForInput(nullptr, 5000);  // a new signal does not wait
        bool quick = MonotonicNowMillis() - start < 1000;
        start = MonotonicNowMillis();
        platform->WaitForInput(nullptr, 300);  // nor does it make every later wait a spin
        bool waited = MonotonicNowMillis() - start >= 250;
        std::exit(!before && platform->HangupSignalled() && platform->TerminateSignalled() &&
                          quick && waited
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RealPlatformTest, SysopTerminalIsDrawnAndRestored) {
  PtyPair pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  std::string drawn, restored, again;
  termios during{}, after{};
  {
    Redirect in(0, pty.slave);
    Redirect outRedirect(1, pty.slave);
    auto platform = MakeRealPlatform(screen);
    EXPECT_TRUE(platform->LocalScreenShown());
    tcgetattr(pty.slave, &during);
    screen.WriteConsoleByte('Q');
    platform->WaitForInput(nullptr, 0);
    auto drain = [&] { return pty.ReadMaster(SIZE_MAX, 100); };
    drawn = drain();
    platform->Restore();
    restored = drain();
    tcgetattr(pty.slave, &after);
    platform->Restore();
    platform.reset();
    again = drain();
  }
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_TRUE(drawn.starts_with("\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;37;40mQ"))
      << drawn.substr(0, 30);
  // Left tidy: attributes off, the status rows cleared, the cursor below the text, shown.
  EXPECT_EQ(restored, "\x1b[0m\x1b[24;1H\x1b[J\x1b[?25h");
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(again, "");  // once is enough
}

TEST_F(RealPlatformTest, FatalSignalPutsTheTerminalBack) {
  PtyPair pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);
  EXPECT_EXIT(
      {
        dup2(pty.slave, 0);
        auto platform = MakeRealPlatform(screen);
        termios raw{};
        tcgetattr(0, &raw);
        if (raw.c_lflag & ECHO) std::exit(3);  // never went raw: the test proves nothing
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
}  // namespace dex
