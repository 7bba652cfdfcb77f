/*
 * Exercises the address parser, TcpConnector and ConnectTcp against real listeners on the loopback
 * interface. Success and refusal come from opening and closing a Listener. A connect that stays
 * waiting is made by filling a listener's queue with connections nobody accepts, and the tests
 * that need one skip themselves when the system answers every attempt.
 */
#include "drivers/tcp_connect.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/clock.h"

namespace dex {
namespace {

// A listener on an ephemeral loopback port, as a BBS opens one for the door.
struct Listener {
  int fd = -1;
  int port = 0;
  // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
  // back. The backlog of 1 keeps the queue short enough to fill in a few connects.
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    // Lets a test close the listener early: the destructor's second Close then finds -1 and does
    // nothing.
    fd = -1;
  }
};

SocketAddress Loopback(int port) {
  HostLookup lookup;
  lookup.Start("127.0.0.1", port);
  // A numeric address needs no waiting, so the lookup is expected to be done straight after Start.
  EXPECT_TRUE(lookup.Done());
  return lookup.addresses().at(0);
}

// Waits as the gateway does: on the connector's socket, until it is no longer connecting.
TcpConnector::State Settle(TcpConnector& connector) {
  TcpConnector::State state = connector.state();
  while (state == TcpConnector::State::kConnecting) {
    pollfd p{connector.fd(), POLLOUT, 0};
    // The result is ignored because Check looks at the socket and the deadline itself, whatever
    // ended the wait.
    poll(&p, 1, connector.MillisLeft(MonotonicNowMillis()));
    state = connector.Check(MonotonicNowMillis());
  }
  return state;
}

bool NoDelay(int fd) {
  int on = 0;
  socklen_t len = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

// Fills a listener's queue until a connect stays waiting (its SYN is not answered); false when
// every connect is answered at once.
bool FillQueue(const Listener& bbs, std::vector<int>* queued, TcpConnector* waiting) {
  for (int i = 0; i < 16; ++i) {
    // The deadline is a minute off, far beyond the 200 ms wait below, so kConnecting after that
    // wait means an unanswered connect and not one near its timeout.
    waiting->Start(Loopback(bbs.port), MonotonicNowMillis() + 60000);
    pollfd p{waiting->fd(), POLLOUT, 0};
    poll(&p, 1, 200);
    if (waiting->Check(MonotonicNowMillis()) == TcpConnector::State::kConnecting) return true;
    // The sockets stay open while the queue fills; closing them is left to the caller. On true,
    // the waiting connect still belongs to the connector.
    queued->push_back(waiting->Take());
  }
  return false;
}

TEST(TcpConnector, ConnectsRefusesAndHandsOverASocketForKeys) {
  Listener bbs;
  TcpConnector connector;
  EXPECT_EQ(connector.state(), TcpConnector::State::kIdle);
  EXPECT_EQ(connector.Take(), -1);
  connector.Start(Loopback(bbs.port), MonotonicNowMillis() + 5000);
  ASSERT_EQ(Settle(connector), TcpConnector::State::kConnected) << connector.reason();
  int fd = connector.Take();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(connector.state(), TcpConnector::State::kIdle);
  EXPECT_EQ(connector.fd(), -1);
  EXPECT_TRUE(NoDelay(fd));
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  ::close(fd);

  const int port = bbs.port;
  bbs.Close();
  // The same connector is started again after Take, on a port that was just closed, so the refusal
  // comes from the system.
  connector.Start(Loopback(port), MonotonicNowMillis() + 5000);
  EXPECT_EQ(Settle(connector), TcpConnector::State::kFailed);
  EXPECT_EQ(connector.error(), ECONNREFUSED);
  EXPECT_EQ(connector.reason(), "Connection refused");
  EXPECT_EQ(connector.fd(), -1);
}

TEST(TcpConnector, AWaitingConnectTimesOutAtItsDeadlineOrIsCancelled) {
  Listener bbs;
  std::vector<int> queued;
  TcpConnector connector;
  bool waits = FillQueue(bbs, &queued, &connector);
  for (int q : queued)
    ::close(q);
  if (!waits) GTEST_SKIP() << "every connect was answered at once";
  const int64_t now = MonotonicNowMillis();
  EXPECT_GT(connector.MillisLeft(now), 0);
  // The deadline was a clock reading taken before `now` plus 60000, so now + 60000 has reached it.
  // Passing a later time to Check tests the timeout without waiting a minute.
  EXPECT_EQ(connector.Check(now + 60000), TcpConnector::State::kFailed);
  EXPECT_EQ(connector.reason(), std::strerror(ETIMEDOUT));
  EXPECT_EQ(connector.MillisLeft(now + 60000), 0);
  EXPECT_EQ(connector.fd(), -1);

  queued.clear();
  waits = FillQueue(bbs, &queued, &connector);
  for (int q : queued)
    ::close(q);
  if (!waits) GTEST_SKIP() << "every connect was answered at once";
  // Kept because Cancel resets fd(); the number is needed to ask the system whether the descriptor
  // is really closed.
  const int fd = connector.fd();
  connector.Cancel();
  EXPECT_EQ(connector.state(), TcpConnector::State::kIdle);
  EXPECT_EQ(connector.fd(), -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
}

TEST(TcpAddress, HostAndPort) {
  EXPECT_EQ(ParseTcpAddress("127.0.0.1:5555"), (TcpAddress{"127.0.0.1", 5555}));
  EXPECT_EQ(ParseTcpAddress("localhost:1"), (TcpAddress{"localhost", 1}));
  EXPECT_EQ(ParseTcpAddress("[::1]:65535"), (TcpAddress{"::1", 65535}));
  // Each entry breaks one rule: a part is missing, the port is not wholly digits or lies just
  // outside 1 to 65535, or the brackets are absent, unclosed or not followed by a colon.
  for (const char* bad :
       {"", "localhost", "localhost:", ":5555", "host:port", "host:0", "host:65536", "host:-1",
        "host:55 ", "::1:5555", "[::1]5555", "[::1]:", "[::1"}) {
    EXPECT_EQ(ParseTcpAddress(bad), std::nullopt) << bad;
  }
}

TEST(ConnectTcp, ConnectsToAListenerAndNamesWhyItCannot) {
  Listener bbs;
  std::string reason;
  int fd = ConnectTcp({"127.0.0.1", bbs.port}, 2000, &reason);
  ASSERT_GE(fd, 0) << reason;
  EXPECT_TRUE(NoDelay(fd));
  int accepted = ::accept(bbs.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(::write(accepted, "hi", 2), 2);
  char got[2] = {};
  // The socket is non-blocking, so read fails until the bytes arrive; 200 tries 5 ms apart allow
  // about a second.
  for (int i = 0; i < 200 && ::read(fd, got, 2) != 2; ++i)
    ::usleep(5000);
  EXPECT_EQ(std::string(got, 2), "hi");
  ::close(accepted);
  ::close(fd);

  const int port = bbs.port;
  bbs.Close();  // nobody listens there any more
  EXPECT_EQ(ConnectTcp({"127.0.0.1", port}, 2000, &reason), -1);
  EXPECT_EQ(reason, "Connection refused");
  // The .invalid domain is reserved and never resolves. The wording comes from the lookup, so only
  // a non-empty reason is required.
  EXPECT_EQ(ConnectTcp({"no-such-host.invalid", port}, 2000, &reason), -1);
  EXPECT_FALSE(reason.empty());
}

TEST(ConnectTcp, AWaitingConnectGivesUpWhenAsked) {
  // A listener whose queue is full leaves further connects waiting (their SYNs go unanswered).
  Listener bbs;
  std::vector<int> queued;
  std::string reason;
  int fd = -1;
  for (int i = 0; i < 16; ++i) {
    int looks = 0;
    // The count starts afresh for each attempt and the fourth ask says stop, which comes long
    // before the 10 second timeout.
    fd = ConnectTcp({"127.0.0.1", bbs.port}, 10000, &reason, [&] { return ++looks > 3; });
    if (fd < 0) break;
    queued.push_back(fd);
  }
  for (int q : queued)
    ::close(q);
  if (fd >= 0) GTEST_SKIP() << "every connect was answered at once";
  EXPECT_EQ(reason, "the door was asked to end");
}

TEST(ConnectTcp, AConnectNobodyAnswersEndsAtItsTimeout) {
  Listener bbs;  // its queue fills, and then no connect is answered
  std::vector<int> queued;
  std::string reason;
  int fd = -1;
  int64_t tookMillis = 0;
  for (int i = 0; i < 16; ++i) {
    const int64_t start = MonotonicNowMillis();
    fd = ConnectTcp({"127.0.0.1", bbs.port}, 300, &reason);
    // Overwritten on each pass, so after the loop it holds the time of the attempt that failed,
    // not of the quick ones that filled the queue.
    tookMillis = MonotonicNowMillis() - start;
    if (fd < 0) break;
    queued.push_back(fd);
  }
  for (int q : queued)
    ::close(q);
  if (fd >= 0) GTEST_SKIP() << "every connect was answered at once";
  EXPECT_EQ(reason, std::strerror(ETIMEDOUT));
  // ConnectTcp sets its deadline after `start` is read, so a timeout cannot show less than the
  // full 300 ms.
  EXPECT_GE(tookMillis, 300);
  EXPECT_LT(tookMillis, 5000);  // the bound, not the system's own minutes-long connect timeout
}

}  // namespace
}  // namespace dex
