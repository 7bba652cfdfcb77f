/*
 * Turns "HOST:PORT" text into an address and opens a TCP connection to it within a time limit.
 * ConnectTcp resolves the name and tries the results in order, giving each a fresh non-blocking
 * socket and the same deadline; ConnectOne waits in short polls so that giveUp can interrupt it.
 * The first socket that connects is returned still non-blocking and belongs to the caller, while
 * sockets that failed are closed here.
 */
#include "drivers/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/clock.h"

namespace dex {

namespace {

// One connect without blocking longer than until `deadline`: 0, or an errno (ETIMEDOUT when
// the time ran out, EINTR when giveUp said so).
int ConnectOne(int fd, const addrinfo& ai, int64_t deadline, const std::function<bool()>& giveUp) {
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return 0;
  // An interrupted connect goes on in the background just as after EINPROGRESS, so both are waited
  // for below.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (giveUp && giveUp()) return EINTR;
    int64_t left = deadline - MonotonicNowMillis();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    // Slices of at most 100 ms bring the loop back to giveUp: with 250 ms left it polls for 100,
    // 100, then about 50.
    int r = ::poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    if (r < 0 && errno != EINTR) return errno;
    if (r <= 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    // A socket turns writable on failure as well as on success; SO_ERROR tells which.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}

}  // namespace

std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  TcpAddress address;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    // The size test must precede the read of text[close + 1]. In "[::1]:5000" close is 4, the
    // colon is at 5 and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs []
  }
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  // from_chars stops at the first non-digit, so "55 " leaves end short and fails; 65536 fits an
  // int and is caught only by the range test.
  if (address.host.empty() || port.empty() || ec != std::errc() ||
      end != port.data() + port.size() || address.port < 1 || address.port > 65535) {
    return std::nullopt;
  }
  return address;
}

int ConnectTcp(const TcpAddress& address, int timeoutMillis, std::string* reason,
               const std::function<bool()>& giveUp) {
  // Taken before the lookup, so time spent resolving comes off the time left to connect.
  const int64_t deadline = MonotonicNowMillis() + timeoutMillis;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *reason = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return -1;
  }
  int err = ECONNREFUSED;
  int fd = -1;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = ConnectOne(fd, *ai, deadline, giveUp);
    if (err == 0) break;
    ::close(fd);
    fd = -1;
    if (err == ETIMEDOUT || err == EINTR) break;  // no time left for the other addresses
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    *reason = err == EINTR ? "the door was asked to end" : std::strerror(err);
  }
  return fd;
}

}  // namespace dex
