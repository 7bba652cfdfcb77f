#include "drivers/terminal_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/pty.h"

namespace dex {
namespace {

using testing::PtyPair;

// What waits at the terminal's far end now.
std::string Drain(const PtyPair& pty) {
  return pty.ReadMaster(SIZE_MAX, 0);
}

// A terminal nobody reads: sending never blocks, the frame waits whole, and once the terminal
// takes output again it arrives in order. The terminal's own descriptor (shared with the shell)
// keeps its blocking mode.
TEST(TerminalOutput, AFullTerminalIsWaitedForWithoutBlocking) {
  PtyPair pty;
  TerminalOutput out(pty.slave);
  ASSERT_GE(out.fd(), 0);
  EXPECT_NE(out.fd(), pty.slave);  // a description of its own
  std::string frame;
  for (int i = 0; i < 40000; ++i)
    frame += static_cast<char>('a' + i % 26);
  std::string sent;
  while (!out.pending()) {  // until the terminal takes no more
    out.Send(frame);
    sent += frame;
  }
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
  std::string got;
  for (int i = 0; i < 1000 && !out.Flush(); ++i)
    got += Drain(pty);
  got += Drain(pty);
  EXPECT_FALSE(out.pending());
  EXPECT_FALSE(out.gone());
  EXPECT_EQ(got, sent);
}

TEST(TerminalOutput, AHungUpTerminalIsGoneAndFlushWithinGivesUp) {
  PtyPair pty;
  TerminalOutput out(pty.slave);
  pty.CloseMaster();
  out.Send("frame");
  EXPECT_TRUE(out.gone());
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(out.FlushWithin(50));
}

// No name to open again (a pipe here): the descriptor itself is made non-blocking for the time
// of the door and given back as it was.
TEST(TerminalOutput, ASharedDescriptorGetsItsFlagsBack) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int before = fcntl(p[1], F_GETFL);
  {
    TerminalOutput out(p[1]);
    EXPECT_EQ(out.fd(), p[1]);
    EXPECT_NE(fcntl(p[1], F_GETFL) & O_NONBLOCK, 0);
    std::string big(1 << 20, 'x');
    out.Send(big);  // more than a pipe holds: returns at once
    EXPECT_TRUE(out.pending());
    EXPECT_FALSE(out.FlushWithin(20));  // nobody reads: the bound ends the wait
  }
  EXPECT_EQ(fcntl(p[1], F_GETFL), before);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace dex
