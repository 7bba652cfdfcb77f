#include "drivers/resolver.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

std::vector<std::string> Texts(const std::vector<SocketAddress>& addresses) {
  std::vector<std::string> texts;
  for (const auto& a : addresses)
    texts.push_back(AddressText(a));
  return texts;
}

bool Readable(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, millis) == 1;
}

// Waits for the lookup's descriptor as a caller of HostLookup does.
void WaitDone(HostLookup& lookup) {
  for (int i = 0; i < 600 && !lookup.Done(); ++i)
    Readable(lookup.fd(), 100);
}

TEST(HostLookup, AnAddressIsTakenAtOnceWithItsPort) {
  HostLookup lookup;
  EXPECT_EQ(lookup.fd(), -1);
  EXPECT_FALSE(lookup.Done());
  for (const char* address : {"192.0.2.7", "2001:db8::1", "::ffff:10.1.2.3"}) {
    lookup.Start(address, 2323);
    EXPECT_TRUE(Readable(lookup.fd(), 0)) << address;
    ASSERT_TRUE(lookup.Done()) << address;
    ASSERT_EQ(lookup.addresses().size(), 1u) << address;
    EXPECT_EQ(AddressText(lookup.addresses()[0]), address);
    EXPECT_EQ(lookup.addresses()[0].port(), 2323);
    EXPECT_EQ(lookup.error(), "");
  }
  lookup.Cancel();
  EXPECT_EQ(lookup.fd(), -1);
  EXPECT_TRUE(lookup.addresses().empty());
}

TEST(HostLookup, ANameIsLookedUpByTheSystem) {
  HostLookup lookup;
  lookup.Start("localhost", 23);  // /etc/hosts
  WaitDone(lookup);
  ASSERT_TRUE(lookup.Done());
  EXPECT_TRUE(Readable(lookup.fd(), 0));
  std::vector<std::string> texts = Texts(lookup.addresses());
  ASSERT_FALSE(texts.empty()) << lookup.error();
  EXPECT_TRUE(std::find(texts.begin(), texts.end(), "127.0.0.1") != texts.end() ||
              std::find(texts.begin(), texts.end(), "::1") != texts.end());

  Resolution r = ResolveWithin("no-such-host.invalid", 23, 30000);
  EXPECT_TRUE(r.outcome == Resolution::kFailed || r.outcome == Resolution::kTimedOut);
  EXPECT_TRUE(r.addresses.empty());
  EXPECT_FALSE(r.reason.empty());
}

TEST(HostLookup, CancelIsSafeAtAnyMoment) {
  // Cancelled before, while and after the system's thread runs, started again over a running
  // lookup, destroyed running: the sanitizers see any early free or leak.
  for (int i = 0; i < 200; ++i) {
    HostLookup lookup;
    lookup.Start("localhost", 23);
    for (int spin = 0; spin < i % 20; ++spin)
      lookup.Done();
    if (i % 3 == 0) lookup.Start("localhost", 24);
    if (i % 2 == 0) {
      lookup.Cancel();
      EXPECT_FALSE(lookup.Done());
      lookup.Cancel();
    }
  }
  HostLookup lookup;
  lookup.Start("localhost", 23);
  WaitDone(lookup);
  EXPECT_FALSE(lookup.addresses().empty()) << lookup.error();
}

// ---- a name server that never answers, in namespaces of the test's own ----

// Runs in a re-executed copy of this test, made root of a new mount and network namespace:
// /etc/resolv.conf names 127.0.0.1, where a UDP socket takes the queries and answers none.
struct SilentNameServer {
  int fd = -1;
  testing::TempDir dir;
  bool Enter(std::string* why) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return *why = "unshare", false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return *why = "private mounts", false;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    bool up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    if (!up) return *why = "loopback up", false;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return *why = "bind 53", false;
    // Without a bound the system would wait 30 s five times over for each query.
    std::string conf = dir.PathOf("resolv.conf");
    testing::WriteBytes(conf, "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      return *why = "bind mount", false;
    }
    return true;
  }
  // Waits for the next query; its bytes, or empty when none came.
  std::string Query() {
    if (!Readable(fd, 30000)) return "";
    char buffer[512];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    lastFrom = from;
    lastFromLength = length;
    return n > 0 ? std::string(buffer, n) : "";
  }
  // Answers a query after all: no such name.
  void AnswerNoSuchName(std::string query) {
    query[2] = static_cast<char>(query[2] | 0x80);           // a response
    query[3] = static_cast<char>((query[3] & 0xf0) | 0x83);  // recursion available, NXDOMAIN
    sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&lastFrom),
           lastFromLength);
  }
  sockaddr_storage lastFrom{};
  socklen_t lastFromLength = 0;
};

constexpr char kInsideNamespaces[] = "DEX_RESOLVER_TEST_NAMESPACES";

void InNamespaces() {
  SilentNameServer server;
  std::string why;
  ASSERT_TRUE(server.Enter(&why)) << why << ": " << std::strerror(errno);

  Resolution r = ResolveWithin("board.example", 23, 300);
  EXPECT_EQ(r.outcome, Resolution::kTimedOut);
  EXPECT_EQ(r.reason, "looking up board.example took longer than 300 ms");
  EXPECT_FALSE(server.Query().empty());

  int looks = 0;
  r = ResolveWithin("other.example", 23, 600000, [&] { return ++looks > 3; });
  EXPECT_EQ(r.outcome, Resolution::kStopped);
  EXPECT_EQ(looks, 4);

  // Given up on while the system's thread waits for the name server, which then answers: the
  // thread ends into memory that is still the lookup's.
  {
    HostLookup lookup;
    lookup.Start("late.example", 23);
    std::string query = server.Query();
    ASSERT_FALSE(query.empty());
    EXPECT_FALSE(lookup.Done());
    lookup.Cancel();
    server.AnswerNoSuchName(query);
  }
  for (std::string query; !(query = server.Query()).empty();) {
    server.AnswerNoSuchName(query);  // the AAAA query of the same lookup
    if (!Readable(server.fd, 500)) break;
  }
  HostLookup after;
  after.Start("late.example", 23);
  std::string query = server.Query();
  ASSERT_FALSE(query.empty());
  server.AnswerNoSuchName(query);
  while (!after.Done()) {
    if (Readable(server.fd, 0)) server.AnswerNoSuchName(server.Query());
    Readable(after.fd(), 100);
  }
  EXPECT_TRUE(after.addresses().empty());
  EXPECT_EQ(after.error(), "Name or service not known");
}

TEST(HostLookup, ASilentNameServerCostsOnlyTheBound) {
  if (std::getenv(kInsideNamespaces) != nullptr) return InNamespaces();
  if (geteuid() != 0) GTEST_SKIP() << "needs root for namespaces of its own";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv(kInsideNamespaces, "1", 1);
    execl("/proc/self/exe", "resolver_test",
          "--gtest_filter=HostLookup.ASilentNameServerCostsOnlyTheBound", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dex
