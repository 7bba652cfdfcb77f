/*
 * Checks how a caller's line is named and how the opened line behaves, using real kernel objects:
 * ptys, socket pairs, pipes and a loopback TCP listener. Text becomes a LineSpec through
 * ParseLineSpec, OpenLineDevice turns that into a LineDevice or null, and the tests then act as
 * the caller at the far end. Two rules run through the cases: a lost peer shows as -1 from a read
 * and false from a write, and terminal modes changed on opening come back on closing. Descriptors
 * passed in by number stay the test's own, so the line is destroyed before they are closed.
 */
#include "drivers/line_devices.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/clock.h"
#include "tests/support/pty.h"

namespace dex {
namespace {

using namespace std::string_literals;
// The pty stands for the null-modem cable: the door's end is the slave, the caller's the master.
using testing::PtyPair;

// Polls because ReadAvailable never waits: up to 200 tries with 5 ms of sleep after an empty one,
// so about a second at worst. A hang-up ends it early with whatever came before. The result can be
// longer than want, since a single read takes up to 64 bytes.
std::string ReadLine(LineDevice& line, std::size_t want) {
  std::string got;
  for (int i = 0; i < 200 && got.size() < want; ++i) {
    unsigned char buf[64];
    long n = line.ReadAvailable(buf, sizeof buf);
    if (n < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    if (n == 0) usleep(5000);
  }
  return got;
}

// The length comes from the string's size, so zero bytes inside the text are sent too.
bool Write(LineDevice& line, const std::string& s) {
  return line.WriteAll(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// An unset variable falls back to a tty for ports 0 and 1, while ports 2 and 3 get the default
// LineSpec, as do an empty value and "none". A malformed number after "fd:" also gives the
// default, but a bare "fd:" is taken as a path.
TEST(LineSpec, ParsesTheEnvironmentValues) {
  struct Case {
    int port;
    const char* value;
    LineSpec want;
  } cases[] = {
      {0, nullptr, {LineSpec::kDevice, "/dev/ttyS0", -1}},
      {1, nullptr, {LineSpec::kDevice, "/dev/ttyS1", -1}},
      {2, nullptr, {}},
      {3, nullptr, {}},
      {0, "", {}},
      {0, "none", {}},
      {0, "stdio", {LineSpec::kStdio, "", -1}},
      {2, "STDIO", {LineSpec::kStdio, "", -1}},
      {0, "fd:7", {LineSpec::kDescriptor, "", 7}},
      {3, "fd:0", {LineSpec::kDescriptor, "", 0}},
      {0, "fd:", {LineSpec::kDevice, "fd:", -1}},  // a (strange) path
      {0, "fd:x1", {}},
      {0, "fd:-1", {}},
      {0, "fd:12345678", {}},
      {2, "/dev/ttyUSB0", {LineSpec::kDevice, "/dev/ttyUSB0", -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLineSpec(c.port, c.value), c.want)
        << "port " << c.port << " value " << (c.value ? c.value : "(unset)");
  }
}

// The port is what follows the last colon of a bracketed IPv6 address, and the brackets are
// dropped: "[::1]:80" gives host "::1" and port 80.
TEST(LineSpec, ConnectBackLines) {
  LineSpec spec = ParseLineSpec(0, "tcp:127.0.0.1:5555");
  EXPECT_EQ(spec.kind, LineSpec::kTcp);
  EXPECT_EQ(spec.address, (TcpAddress{"127.0.0.1", 5555}));
  EXPECT_EQ(ParseLineSpec(2, "TCP:[::1]:80").address, (TcpAddress{"::1", 80}));
  // A missing port, port 0 and an empty host are each refused with the default LineSpec.
  for (const char* bad : {"tcp:localhost", "tcp:host:0", "tcp::80"}) {
    EXPECT_EQ(ParseLineSpec(0, bad), LineSpec{}) << bad;
  }
  // The boundary lies between descriptors 2 and 3, as standard error counts among the standard
  // ones.
  EXPECT_TRUE(ParseLineSpec(0, "stdio").OnStandardDescriptors());
  EXPECT_TRUE(ParseLineSpec(0, "fd:2").OnStandardDescriptors());
  EXPECT_FALSE(ParseLineSpec(0, "fd:3").OnStandardDescriptors());
  EXPECT_FALSE(spec.OnStandardDescriptors());
}

// Connects and accepts in one thread: the listener's backlog lets the kernel complete the
// connection before accept is called.
TEST(LineDevice, AConnectBackLineCarriesPlainBytesAndEndsWhenTheBbsCloses) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The address was bound with port 0, so the kernel chose a free port; it has to be read back
  // before the line can be named.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string name = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::string reason;
  auto line = OpenLineDevice(ParseLineSpec(0, name.c_str()), kSendStallMillis, &reason);
  ASSERT_NE(line, nullptr) << reason;
  int bbs = accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  // 0xFF is telnet's command byte, which a telnet layer would double, making four bytes of these
  // three.
  const unsigned char data[] = {'h', 0xFF, 'i'};
  ASSERT_TRUE(line->WriteAll(data, sizeof data));
  unsigned char got[8];
  ASSERT_EQ(read(bbs, got, sizeof got), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "h\xFFi");  // no telnet doubling
  ASSERT_EQ(write(bbs, "k", 1), 1);
  long n = 0;
  for (int i = 0; i < 200 && n == 0; ++i) {
    n = line->ReadAvailable(got, sizeof got);
    if (n == 0) usleep(2000);
  }
  EXPECT_EQ(n, 1);
  close(bbs);
  // Starts with n at 1 from the loop above and reads on until the close arrives as -1; a 0 means
  // that it has not been seen yet.
  for (int i = 0; i < 200 && n >= 0; ++i) {
    n = line->ReadAvailable(got, sizeof got);
    if (n == 0) usleep(2000);
  }
  EXPECT_EQ(n, -1) << "the closed connection is a lost carrier";
  line.reset();

  close(listener);  // nobody listens there now
  // The name still holds the port of the listener just closed, so the connection is refused and
  // the reason is the system's own error text.
  EXPECT_EQ(OpenLineDevice(ParseLineSpec(0, name.c_str()), kSendStallMillis, &reason), nullptr);
  EXPECT_EQ(reason, "Connection refused");
  // Relies on the test process having no descriptor 987 open.
  EXPECT_EQ(OpenLineDevice({LineSpec::kDescriptor, "", 987}, kSendStallMillis, &reason), nullptr);
  EXPECT_EQ(reason, "descriptor 987 is not open");
}

// Ports count from 0 and the variables from 1, so port 2 reads DIALDEX_COM3.
TEST(LineSpec, ReadsDialdexComVariables) {
  setenv("DIALDEX_COM3", "fd:9", 1);
  unsetenv("DIALDEX_COM1");
  EXPECT_EQ(LineSpecFromEnvironment(2), (LineSpec{LineSpec::kDescriptor, "", 9}));
  EXPECT_EQ(LineSpecFromEnvironment(0), (LineSpec{LineSpec::kDevice, "/dev/ttyS0", -1}));
  // The environment belongs to the whole process; a value left here would reach later tests.
  unsetenv("DIALDEX_COM3");
}

TEST(LineDevice, NothingStandsForAMissingDevice) {
  EXPECT_EQ(OpenLineDevice({}), nullptr);
  EXPECT_EQ(OpenLineDevice({LineSpec::kDevice, "/nonexistent/ttyS9", -1}), nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closing both ends yields a descriptor number that was valid a moment ago. Nothing may be
  // opened before the check below, or the number could be in use again.
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(OpenLineDevice({LineSpec::kDescriptor, "", fds[0]}), nullptr);  // closed descriptor
}

TEST(LineDevice, DevicePathIsRawAndPassesBytesBothWays) {
  PtyPair pty;
  // The slave starts in cooked mode, as a fresh terminal does.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // A precondition: if echo were off from the start, finding it off later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    auto line = OpenLineDevice({LineSpec::kDevice, pty.slavePath, -1});
    ASSERT_NE(line, nullptr);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});

    // No CR/LF translation and no echo: the caller gets what was sent, the door what was typed.
    ASSERT_TRUE(Write(*line, "Hello\r\n\xcd\x00!"s));
    // With output processing left on, the LF would go out as CR LF and the ten bytes would become
    // eleven.
    EXPECT_EQ(pty.ReadMaster(10), "Hello\r\n\xcd\x00!"s);
    // Cooked input would turn the CR into LF and hold the rest back until a line end, so the seven
    // bytes arriving unchanged shows that both are off.
    ASSERT_EQ(write(pty.master, "1\r\x1b[15~", 7), 7);
    EXPECT_EQ(ReadLine(*line, 7), "1\r\x1b[15~");
    EXPECT_TRUE(line->CarrierPresent());
    EXPECT_GE(line->PollDescriptor(), 0);
    EXPECT_EQ(line->CarrierLookMillis(), -1);  // no modem lines: its hang-up ends a wait itself

    EXPECT_TRUE(line->SetSpeed(2400));
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    // Read back through the test's own slave descriptor, which shows that the speed was really
    // programmed into the terminal.
    EXPECT_EQ(cfgetospeed(&t), speed_t{B2400});
    EXPECT_TRUE(line->SetSpeed(115200));
    EXPECT_FALSE(line->SetSpeed(600));  // not a speed of the UART
    // A device path refuses 14400, though a line on an inherited descriptor accepts it.
    EXPECT_FALSE(line->SetSpeed(14400));
  }
  // Closing the line puts the terminal's modes back.
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(LineDevice, HangUpIsSeenByReadWriteAndCarrier) {
  // Each operation, as the first to look after the caller's end closed, sees the hang-up.
  for (int first = 0; first < 3; ++first) {
    PtyPair pty;
    auto line = OpenLineDevice({LineSpec::kDevice, pty.slavePath, -1});
    ASSERT_NE(line, nullptr);
    pty.CloseSlave();  // only the line's own descriptor keeps the slave open now
    pty.CloseMaster();
    unsigned char buf[16];
    if (first == 0) {
      EXPECT_EQ(line->ReadAvailable(buf, sizeof buf), -1);
    }
    if (first == 1) {
      EXPECT_FALSE(line->CarrierPresent());
    }
    if (first == 2) {
      EXPECT_FALSE(Write(*line, "anyone there?"));
    }
    // Whichever operation noticed the hang-up first, the loss must stay: the other two, and the
    // same one repeated, report it as well.
    EXPECT_EQ(line->ReadAvailable(buf, sizeof buf), -1) << first;
    EXPECT_FALSE(line->CarrierPresent()) << first;
    EXPECT_FALSE(Write(*line, "x")) << first;
  }
}

TEST(LineDevice, InheritedPtyDescriptorTakesAnySpeedAndKeepsItsFlags) {
  PtyPair pty;
  // A duplicate shares its file status flags with the original, so making it non-blocking would
  // change the slave descriptor as well. That is what the flag comparison below would catch.
  int fd = dup(pty.slave);
  int flagsBefore = fcntl(fd, F_GETFL);
  {
    auto line = OpenLineDevice({LineSpec::kDescriptor, "", fd});
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->SetSpeed(57600));
    EXPECT_TRUE(line->SetSpeed(14400));
    EXPECT_EQ(fcntl(fd, F_GETFL), flagsBefore);  // the board's descriptor stays blocking
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    std::string big(20000, 'x');  // more than the pty holds at once
    ASSERT_EQ(write(pty.master, "hi", 2), 2);
    EXPECT_EQ(ReadLine(*line, 2), "hi");
    // The caller reads slowly; the send goes on until all of it has arrived.
    std::string got;
    // A second process has to drain the master, since the write in this one does not return until
    // the pty has taken all 20000 bytes.
    pid_t reader = fork();
    if (reader == 0) {
      std::string r = pty.ReadMaster(big.size(), 3000);
      // The child shares no memory with the test, so its exit status carries the result. Leaving
      // by _exit keeps it from running the parent's exit handlers or further tests.
      _exit(r == big ? 0 : 1);
    }
    EXPECT_TRUE(Write(*line, big));
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // F_GETFD fails on a closed descriptor, so any other answer shows that destroying the line left
  // it open.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);  // not ours to close
  close(fd);
}

TEST(LineDevice, ASendThatMakesNoProgressIsCarrierLoss) {
  // The caller's program has stopped reading: the pty and the socket fill up and stay full.
  PtyPair pty;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  for (int fd : {pty.slave, sv[0]}) {
    auto line = OpenLineDevice({LineSpec::kDescriptor, "", fd}, /*stallMillis=*/300);
    ASSERT_NE(line, nullptr);
    // One MiB, more than either the pty or the socket buffers, so the send is bound to get stuck
    // partway.
    std::string big(1 << 20, 'x');
    int64_t start = MonotonicNowMillis();
    EXPECT_FALSE(Write(*line, big)) << fd;
    int64_t took = MonotonicNowMillis() - start;
    // The lower bound sits 50 ms under the 300 ms limit to leave room for timer grain; the upper
    // one is loose for slow machines.
    EXPECT_GE(took, 250) << fd;
    EXPECT_LT(took, 5000) << fd;  // never blocked in write()
    // The peer's end is still open here: the stall alone makes the line count as lost.
    EXPECT_FALSE(line->CarrierPresent()) << fd;
  }
  close(sv[0]);
  close(sv[1]);
}

// The caller's time runs out while a send waits for a caller who reads nothing: the send gives
// up then (well before the stall limit), drops what it could not send, and the line is still
// there; later sends give up at once.
TEST(LineDevice, ASendGivesUpAtTheDeadlineWithoutLosingTheLine) {
  PtyPair pty;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  for (int fd : {pty.slave, sv[0]}) {
    // The stall limit is put at a minute so that the 300 ms deadline alone can end the send within
    // the 5 seconds allowed.
    auto line = OpenLineDevice({LineSpec::kDescriptor, "", fd}, /*stallMillis=*/60000);
    ASSERT_NE(line, nullptr);
    const int64_t start = MonotonicNowMillis();
    // The deadline is a moment on the monotonic clock, not a duration, hence the addition to
    // start.
    line->SetSendDeadline(start + 300);
    std::string big(1 << 20, 'x');
    // True means that the carrier is still there, not that the whole MiB was delivered.
    EXPECT_TRUE(Write(*line, big)) << fd;
    const int64_t took = MonotonicNowMillis() - start;
    EXPECT_GE(took, 250) << fd;
    EXPECT_LT(took, 5000) << fd;
    EXPECT_TRUE(line->CarrierPresent()) << fd;
    EXPECT_TRUE(Write(*line, big)) << fd;  // past the deadline: no wait at all
    EXPECT_LT(MonotonicNowMillis() - start, 5000) << fd;
    // -1 takes the deadline away again.
    line->SetSendDeadline(-1);
  }
  close(sv[0]);
  close(sv[1]);
}

TEST(LineDevice, SocketPeerGoneIsCarrierLoss) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = OpenLineDevice({LineSpec::kDescriptor, "", sv[0]});
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(write(sv[1], "ok", 2), 2);
  EXPECT_EQ(ReadLine(*line, 2), "ok");
  ASSERT_TRUE(Write(*line, "menu"));
  char buf[8];
  EXPECT_EQ(read(sv[1], buf, sizeof buf), 4);
  close(sv[1]);
  unsigned char b[4];
  // The peer read everything before closing, so the first read after the close already finds the
  // end of the stream.
  EXPECT_EQ(line->ReadAvailable(b, sizeof b), -1);
  EXPECT_FALSE(Write(*line, "x"));  // EPIPE, and no SIGPIPE kills the test
  line.reset();
  close(sv[0]);
}

TEST(LineDevice, BytesTheReaderHasNotTakenAreUnsent) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = OpenLineDevice({LineSpec::kDescriptor, "", sv[0]});
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->UnsentBytes(), 0);
  ASSERT_TRUE(Write(*line, "bye"));
  // Compared with zero rather than 3 because a Unix socket's queue count can include the kernel's
  // own overhead.
  EXPECT_GT(line->UnsentBytes(), 0);
  char buf[8];
  EXPECT_EQ(read(sv[1], buf, sizeof buf), 3);
  EXPECT_EQ(line->UnsentBytes(), 0);
  line.reset();
  close(sv[0]);
  close(sv[1]);
}

TEST(LineDevice, StdioLineOnCookedPtyGoesRawAndBack) {
  PtyPair pty;
  // Descriptors 0 and 1 belong to the test process, and gtest prints to 1. Until they are restored
  // no assertion is used: a failed ASSERT would return with them still redirected, so results are
  // kept in variables and checked afterwards.
  int savedIn = dup(0), savedOut = dup(1);
  dup2(pty.slave, 0);
  dup2(pty.slave, 1);
  termios before{};
  tcgetattr(0, &before);
  std::string got;
  bool raw = false, wrote = false;
  {
    auto line = OpenLineDevice({LineSpec::kStdio, "", -1});
    if (line) {
      termios t{};
      tcgetattr(0, &t);
      raw = !(t.c_lflag & (ECHO | ICANON)) && !(t.c_oflag & OPOST);
      wrote = Write(*line, "A\nB");
      if (write(pty.master, "Z\r", 2) == 2) got = ReadLine(*line, 2);
    }
  }
  // Taken after the inner block has destroyed the line but while descriptor 0 is still the pty.
  termios after{};
  tcgetattr(0, &after);
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  EXPECT_TRUE(raw);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(pty.ReadMaster(3), "A\nB");  // no LF to CR LF
  EXPECT_EQ(got, "Z\r");                 // no CR to LF
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(LineDevice, PipeAtEndOfFileIsHungUp) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "q", 1), 1);
  // This was the last write end, so the reader gets "q" and then end of file. The byte sent before
  // the close must still be delivered.
  close(in[1]);
  std::string got;
  long afterEof = 0;
  {
    auto line = OpenLineDevice({LineSpec::kStdio, "", -1});
    got = ReadLine(*line, 1);
    unsigned char b[4];
    // ReadLine stopped as soon as it had its one byte, so this read is the one that meets the end
    // of file.
    afterEof = line->ReadAvailable(b, sizeof b);
  }
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  close(out[0]);
  EXPECT_EQ(got, "q");
  EXPECT_EQ(afterEof, -1);
}

}  // namespace
}  // namespace dex
