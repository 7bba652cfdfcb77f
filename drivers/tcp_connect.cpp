/*
 * Parses HOST:PORT text and opens TCP connections without blocking inside connect. ConnectTcp
 * looks the host up, then runs one TcpConnector over the addresses found: Start opens a socket,
 * poll waits on it, Check reads the outcome and Take hands the descriptor out. The connector owns
 * its descriptor until Take; Cancel and Fail close it.
 */
#include "drivers/tcp_connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "base/clock.h"

namespace dex {

std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  TcpAddress address;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    // The size test comes before the index: for "[::1]" close is 4 and the size 5, so text[5] is
    // never read.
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
  // from_chars stops at the first character that is no digit, so "55 " leaves end short of the
  // text; a number too big for int sets ec, and "-1" parses but fails the range test.
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (address.host.empty() || port.empty() || ec != std::errc() ||
      end != port.data() + port.size() || address.port < 1 || address.port > 65535) {
    return std::nullopt;
  }
  return address;
}

TcpConnector::State TcpConnector::Start(const SocketAddress& address, int64_t deadline) {
  // Closes whatever an earlier Start left, so one connector can serve several addresses in turn.
  Cancel();
  deadline_ = deadline;
  fd_ = socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) return Fail(errno);
  // Keys and screens are small writes that must go at once.
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc;
  do {
    rc = connect(fd_, address.get(), address.length);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return state_ = State::kConnected;
  if (errno != EINPROGRESS) return Fail(errno);
  return state_ = State::kConnecting;
}

TcpConnector::State TcpConnector::Check(int64_t now) {
  if (state_ != State::kConnecting) return state_;
  pollfd p{fd_, POLLOUT, 0};
  int r = poll(&p, 1, 0);
  if (r < 0 && errno != EINTR) return Fail(errno);
  if (r > 0) {
    // POLLOUT also comes up when a connect has failed; only SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail(errno);
    if (err != 0) return Fail(err);
    return state_ = State::kConnected;
  }
  // Tested after the poll, so a connect that has completed counts even when `now` is past the
  // deadline.
  if (now >= deadline_) return Fail(ETIMEDOUT);
  return state_;
}

int TcpConnector::MillisLeft(int64_t now) const {
  int64_t left = deadline_ - now;
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

std::string TcpConnector::reason() const {
  return error_ != 0 ? std::strerror(error_) : "";
}

int TcpConnector::Take() {
  if (state_ != State::kConnected) return -1;
  int fd = fd_;
  // Without this the destructor would close the descriptor the caller now owns.
  fd_ = -1;
  state_ = State::kIdle;
  return fd;
}

void TcpConnector::Cancel() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  error_ = 0;
  state_ = State::kIdle;
}

TcpConnector::State TcpConnector::Fail(int error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  error_ = error;
  return state_ = State::kFailed;
}

int ConnectTcp(const TcpAddress& address, int timeoutMillis, std::string* reason,
               const std::function<bool()>& giveUp) {
  const std::string kAskedToEnd = "the door was asked to end";
  // Fixed before the lookup, so time spent resolving is taken from the connects.
  const int64_t deadline = MonotonicNowMillis() + timeoutMillis;
  Resolution found = ResolveWithin(address.host, address.port, timeoutMillis, giveUp);
  if (found.outcome != Resolution::kResolved) {
    *reason = found.outcome == Resolution::kStopped ? kAskedToEnd : found.reason;
    return -1;
  }
  // Reported as it stands when the lookup yields no addresses.
  int err = ECONNREFUSED;
  TcpConnector connector;
  for (const SocketAddress& one : found.addresses) {
    TcpConnector::State state = connector.Start(one, deadline);
    while (state == TcpConnector::State::kConnecting) {
      if (giveUp && giveUp()) {
        *reason = kAskedToEnd;
        return -1;
      }
      const int64_t now = MonotonicNowMillis();
      pollfd p{connector.fd(), POLLOUT, 0};
      // Slices of at most 100 ms let giveUp be asked between them: with 250 ms left the waits are
      // about 100, 100 and 50.
      if (poll(&p, 1, std::min(connector.MillisLeft(now), 100)) < 0 && errno != EINTR) {
        err = errno;
        break;
      }
      state = connector.Check(MonotonicNowMillis());
    }
    if (state == TcpConnector::State::kConnected) return connector.Take();
    if (state == TcpConnector::State::kFailed) err = connector.error();
    if (err == ETIMEDOUT) break;  // no time left for the other addresses
  }
  *reason = std::strerror(err);
  return -1;
}

}  // namespace dex
