/*
 * Drives the telnet client side from two directions: tables of exact bytes with the data and
 * replies they must yield, and a live telnetd on a loopback socket. The table tests build their
 * input from named byte strings, feed it to a fresh object and compare both outputs in printable
 * form. An object keeps its parser and option state from one call to the next, so the tests reuse
 * one where that carry-over matters and make a new one where it would disturb the result. The live
 * test relays bytes between socket and object until the expected echo arrives or time runs out.
 */
#include "drivers/board_telnet.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

using namespace std::string_literals;

// Telnet's bytes by name, for readable tables.
const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe",
                  SB = "\xfa", SE = "\xf0";
// The s suffix on BINARY matters: a string built from the plain literal would stop at its zero
// byte and be empty. The other names have no zero in them and need none.
const std::string BINARY = "\x00"s, ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f",
                  LINEMODE = "\x22", NEW_ENVIRON = "\x27", COMPRESS = "\x55", COMPRESS2 = "\x56";

// Three bytes, for example Neg(WILL, ECHO) is FF FB 01.
std::string Neg(const std::string& verb, const std::string& option) {
  return IAC + verb + option;
}

struct Got {
  std::string data, replies;
};

// The result starts empty on each call but `t` goes on where it was, so successive calls act as
// one connection.
Got ReceiveAll(BoardTelnet& t, const std::string& bytes) {
  Got got;
  t.Receive(bytes, got.data, got.replies);
  return got;
}

// One result gathers every call, since Receive appends. Each command and subnegotiation is thereby
// cut at every point, so the parser has to carry its state over from call to call.
Got ReceiveByteByByte(BoardTelnet& t, const std::string& bytes) {
  Got got;
  for (char c : bytes)
    t.Receive(std::string_view(&c, 1), got.data, got.replies);
  return got;
}

// The space after each number keeps it apart from a digit that follows: FF then "1" gives "\255
// 1". The loop variable is unsigned so that high bytes print as 128 to 255 and not as negative
// numbers.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      text += "\\" + std::to_string(c) + " ";
    }
  }
  return text;
}

TEST(BoardTelnet, WhatTheBoardSendsAndWhatTheDoorAnswers) {
  // Width 80 (00 50) and height 24 (00 18), each as two bytes, high byte first.
  const std::string kNawsReport = IAC + SB + NAWS + "\x00\x50\x00\x18"s + IAC + SE;
  // The zero stands in a literal of its own because a hex escape takes every hex digit after it:
  // "\x00ANSI" would begin with the byte 0A and lose the A.
  const std::string kAnsi = IAC + SB + TTYPE + "\x00"s + "ANSI" + IAC + SE;
  const std::string kTtypeSend = IAC + SB + TTYPE + "\x01" + IAC + SE;
  const struct {
    const char* what;
    std::string board, data, replies;
  } kCases[] = {
      {"plain data", "Welcome\r\n", "Welcome\r\n", ""},
      {"IAC IAC is 255", "a" + IAC + IAC + "b",
       "a\xff"
       "b",
       ""},
      {"its echo agreed", Neg(WILL, ECHO), "", Neg(DO, ECHO)},
      {"its SGA agreed", Neg(WILL, SGA), "", Neg(DO, SGA)},
      {"the door's SGA", Neg(DO, SGA), "", Neg(WILL, SGA)},
      {"binary both ways", Neg(WILL, BINARY) + Neg(DO, BINARY), "",
       Neg(DO, BINARY) + Neg(WILL, BINARY)},
      {"the door never echoes", Neg(DO, ECHO), "", Neg(WONT, ECHO)},
      {"TTYPE agreed and answered", Neg(DO, TTYPE) + kTtypeSend, "", Neg(WILL, TTYPE) + kAnsi},
      {"TTYPE asked again: the same", Neg(DO, TTYPE) + kTtypeSend + kTtypeSend, "",
       Neg(WILL, TTYPE) + kAnsi + kAnsi},
      {"TTYPE asked without agreeing", kTtypeSend, "", ""},
      {"NAWS agreed and reported", Neg(DO, NAWS), "", Neg(WILL, NAWS) + kNawsReport},
      {"the board's TTYPE refused", Neg(WILL, TTYPE), "", Neg(DONT, TTYPE)},
      {"other options refused",
       Neg(DO, LINEMODE) + Neg(WILL, COMPRESS2) + Neg(DO, COMPRESS2) + Neg(DO, NEW_ENVIRON) +
           Neg(WILL, "\x05"),
       "",
       Neg(WONT, LINEMODE) + Neg(DONT, COMPRESS2) + Neg(WONT, COMPRESS2) + Neg(WONT, NEW_ENVIRON) +
           Neg(DONT, "\x05")},
      // RFC 1143: a state already in effect is not answered again
      {"a repeated WILL", Neg(WILL, ECHO) + Neg(WILL, ECHO), "", Neg(DO, ECHO)},
      {"a repeated DO", Neg(DO, NAWS) + Neg(DO, NAWS), "", Neg(WILL, NAWS) + kNawsReport},
      {"turned off once", Neg(WILL, ECHO) + Neg(WONT, ECHO) + Neg(WONT, ECHO), "",
       Neg(DO, ECHO) + Neg(DONT, ECHO)},
      {"off already", Neg(WONT, LINEMODE) + Neg(DONT, LINEMODE), "", ""},
      {"commands dropped", "a" + IAC + "\xf1" + IAC + "\xf9" + IAC + "\xf6" + "b", "ab", ""},
      {"a stray IAC SE", "a" + IAC + SE + "b", "ab", ""},
      // subnegotiations, read here up to their IAC SE
      {"COMPRESS2 never inflated",
       "a" + IAC + SB + COMPRESS2 + IAC + SE + "\x78\x9c\x4b\x4c\x04\x00\x02\x62\x01\x09"s,
       "a\x78\x9c\x4b\x4c\x04\x00\x02\x62\x01\x09"s, ""},
      {"COMPRESS (v1) too", IAC + SB + COMPRESS + IAC + SE + "x", "x", ""},
      {"a 20,000-byte subnegotiation", IAC + SB + TTYPE + std::string(20000, 'x') + IAC + SE + "ok",
       "ok", ""},
      {"IAC IAC and other pairs inside one",
       IAC + SB + "\x2a" + IAC + IAC + "z" + IAC + "\x01" + "zz" + IAC + SE + "ok", "ok", ""},
      {"nested IAC SB", IAC + SB + TTYPE + IAC + SB + "\x05" + IAC + SE + "ok", "ok", ""},
      {"the option byte may be 255", IAC + SB + IAC + "abc" + IAC + SE + "ok", "ok", ""},
      {"negotiations in effect for the subnegotiation after them",
       "hi" + Neg(DO, TTYPE) + kTtypeSend + "there", "hithere", Neg(WILL, TTYPE) + kAnsi},
  };
  for (const auto& c : kCases) {
    // Two objects, because options agreed in the first pass would be in effect for the second and
    // draw no answer.
    BoardTelnet whole, bytewise;
    Got a = ReceiveAll(whole, c.board);
    EXPECT_EQ(Printable(a.data), Printable(c.data)) << c.what;
    EXPECT_EQ(Printable(a.replies), Printable(c.replies)) << c.what;
    Got b = ReceiveByteByByte(bytewise, c.board);  // split anywhere: the same
    EXPECT_EQ(Printable(b.data), Printable(c.data)) << c.what << " (byte by byte)";
    EXPECT_EQ(Printable(b.replies), Printable(c.replies)) << c.what << " (byte by byte)";
  }
}

TEST(BoardTelnet, TheStateItAgreedTo) {
  BoardTelnet t;
  EXPECT_FALSE(t.boardEchoes() || t.sendsBinary() || t.receivesBinary());
  ReceiveAll(t, Neg(WILL, ECHO) + Neg(WILL, BINARY) + Neg(DO, BINARY));
  EXPECT_TRUE(t.boardEchoes() && t.sendsBinary() && t.receivesBinary());
  // BINARY is agreed for each direction apart: DONT ends only what the door sends, so
  // receivesBinary stays true.
  ReceiveAll(t, Neg(WONT, ECHO) + Neg(DONT, BINARY));
  EXPECT_FALSE(t.boardEchoes() || t.sendsBinary());
  EXPECT_TRUE(t.receivesBinary());
}

TEST(BoardTelnet, TheCallersBytesAsTheyGoToTheBoard) {
  const struct {
    std::vector<std::string> sends;  // one Send each
    // One expected output for each Send. Both lists are indexed alongside `sends` and must be as
    // long as it.
    std::vector<std::string> nvt, binary;
  } kCases[] = {
      {{"abc"}, {"abc"}, {"abc"}},
      {{"\xff"}, {"\xff\xff"}, {"\xff\xff"}},
      {{"\x1b[A"}, {"\x1b[A"}, {"\x1b[A"}},  // an arrow key whole
      {{"\r"}, {"\r\0"s}, {"\r"}},
      {{"\r\n"}, {"\r\n"}, {"\r\n"}},
      {{"\r\0"s}, {"\r\0"s}, {"\r\0"s}},
      {{"a\rb"}, {"a\r\0b"s}, {"a\rb"}},
      {{"\r\r\n"}, {"\r\0\r\n"s}, {"\r\r\n"}},
      {{"\n"}, {"\n"}, {"\n"}},
      {{"\r", "\n"}, {"\r\0"s, ""}, {"\r", "\n"}},  // a CR LF split across reads: one Enter
      {{"\r", "\0x"s}, {"\r\0"s, "x"}, {"\r", "\0x"s}},
      {{"\r", "x"}, {"\r\0"s, "x"}, {"\r", "x"}},
      {{"\r", "", "\n"}, {"\r\0"s, "", ""}, {"\r", "", "\n"}},
      {{"\r\xff"}, {"\r\0\xff\xff"s}, {"\r\xff\xff"}},
  };
  for (const auto& c : kCases) {
    // Both live through all the sends of a case, so a CR that ends one Send can affect the first
    // byte of the next. `nvt` negotiates nothing and so stays out of binary.
    BoardTelnet nvt, binary;
    Got agreed = ReceiveAll(binary, Neg(DO, BINARY));
    ASSERT_EQ(agreed.replies, Neg(WILL, BINARY));
    for (std::size_t i = 0; i < c.sends.size(); ++i) {
      std::string out;
      nvt.Send(c.sends[i], out);
      EXPECT_EQ(Printable(out), Printable(c.nvt[i])) << Printable(c.sends[i]) << " #" << i;
      out.clear();
      binary.Send(c.sends[i], out);
      EXPECT_EQ(Printable(out), Printable(c.binary[i]))
          << Printable(c.sends[i]) << " #" << i << " (binary)";
    }
  }
}

// The units switch options on and off again, since a request for a state already in effect gets no
// answer. The first unit is 6 bytes and draws 15: WILL NAWS, the 9-byte report and WONT NAWS.
TEST(BoardTelnet, RepliesStayWithinFourTimesWhatCameAndAKilobyte) {
  const std::string kTtypeSend = IAC + SB + TTYPE + "\x01" + IAC + SE;
  const std::string kStorms[] = {
      Neg(DO, NAWS) + Neg(DONT, NAWS),
      Neg(DO, TTYPE) + kTtypeSend + Neg(DONT, TTYPE) + kTtypeSend,
      Neg(WILL, ECHO) + Neg(WONT, ECHO) + Neg(DO, SGA) + Neg(DONT, SGA),
      Neg(DO, "\x63") + Neg(WILL, "\x64") + Neg(DO, NAWS),
  };
  for (const std::string& unit : kStorms) {
    BoardTelnet t;
    std::string chunk;
    while (chunk.size() < 4096)
      chunk += unit;
    uint64_t received = 0, replied = 0;
    for (int i = 0; i < 100; ++i) {
      Got got = ReceiveAll(t, chunk);
      received += chunk.size();
      replied += got.replies.size();
      EXPECT_TRUE(got.data.empty());
      // Both totals run over the whole connection, as the limit does, and are compared after every
      // chunk.
      ASSERT_LE(replied, 4 * received + 1024) << Printable(unit);
    }
    // Without this, a door that answered nothing would pass too.
    EXPECT_GT(replied, 0u);
  }
}

// ---- a real telnet server: inetutils' telnetd, as inetd starts it, on a loopback socket ----

TEST(BoardTelnet, AgainstInetutilsTelnetd) {
  const char* kTelnetd = "/usr/sbin/telnetd";
  if (access(kTelnetd, X_OK) != 0) GTEST_SKIP() << "inetutils-telnetd is not installed";
  testing::TempDir dir;
  const std::string board = dir.PathOf("board");
  // telnetd starts the board before the window size may have come (it sets it on the pty when
  // it does): the board waits for it, up to 5 s, as a board that needs the size would.
  testing::WriteBytes(board,
                      "#!/bin/sh\necho \"TERM=$TERM\"\n"
                      "i=0; while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 50 ]; do\n"
                      "  sleep 0.1; i=$((i+1))\ndone\nstty size\nexec cat\n");
  chmod(board.c_str(), 0755);

  // Close-on-exec keeps telnetd from inheriting the door's end of the connection, which would hold
  // it open after the test closes its own.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is left 0, so the system picks a free one; getsockname then reads it back for
  // connect.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int door = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The connection completes in the listen queue, so one thread can connect first and accept
  // afterwards.
  ASSERT_EQ(connect(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int served = accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  close(listener);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    dup2(served, 0);
    dup2(served, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(kTelnetd, kTelnetd, "-h", "-E", board.c_str(), nullptr);
    // Reached only if execl fails. _exit leaves without running the exit handlers and stream
    // flushes copied from the test process.
    _exit(127);
  }
  // While the parent kept this copy open, reads on `door` would not see the end when telnetd
  // exits.
  close(served);

  BoardTelnet t;
  std::string data, sent;
  bool typed = false;
  const int64_t giveUp = MonotonicNowMillis() + 20000;
  // The echo and cat's copy, each with its line end (they may come in pieces).
  while (data.find("hello\r\nhello\r\n") == std::string::npos) {
    if (MonotonicNowMillis() > giveUp) break;
    // stty prints rows before columns, so the reported 80 x 24 shows as "24 80". Typing waits for
    // it, when the board is past its size loop.
    if (!typed && data.find("24 80") != std::string::npos) {
      std::string out;
      t.Send("hello\r", out);
      ASSERT_EQ(out, t.sendsBinary() ? "hello\r"s : "hello\r\0"s);
      ASSERT_EQ(write(door, out.data(), out.size()), static_cast<ssize_t>(out.size()));
      typed = true;
    }
    pollfd p{door, POLLIN, 0};
    // The half-second limit brings the loop back to its deadline check even when the server is
    // silent.
    if (poll(&p, 1, 500) != 1) continue;
    char buffer[4096];
    ssize_t n = read(door, buffer, sizeof buffer);
    if (n <= 0) break;
    std::string replies;
    // `data` grows over all reads, so text split between two of them is still found; `replies` is
    // new each time, so nothing is written to the server twice.
    t.Receive(std::string_view(buffer, n), data, replies);
    if (!replies.empty()) {
      ASSERT_EQ(write(door, replies.data(), replies.size()), static_cast<ssize_t>(replies.size()));
      sent += replies;
    }
  }
  close(door);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  // TTYPE (telnetd sets TERM in lower case)
  EXPECT_NE(data.find("TERM=ansi"), std::string::npos) << Printable(data);
  EXPECT_NE(data.find("24 80"), std::string::npos) << Printable(data);  // NAWS
  EXPECT_TRUE(t.boardEchoes());
  // The pty's echo, then cat's: CR NUL reached the program as one Enter.
  EXPECT_NE(data.find("hello\r\nhello\r\n"), std::string::npos) << Printable(data);
  EXPECT_EQ(data.find('\xff'), std::string::npos) << Printable(data);
  EXPECT_NE(sent.find(IAC + SB + TTYPE + "\x00"s + "ANSI" + IAC + SE), std::string::npos);
}

}  // namespace
}  // namespace dex
