// Connect-back lines, tcp:HOST:PORT: the BBS listens on a port and the door connects to it
// (ENiGMA's socket mode passes the port on the door's command line). The bytes on it are plain.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/resolver.h"

namespace dex {

struct TcpAddress {
  std::string host;  // a name or an address; an IPv6 address without its brackets
  int port = 0;      // 1-65535
  bool operator==(const TcpAddress&) const = default;
};

// "HOST:PORT" (the part after "tcp:"), with an IPv6 address in brackets ("[::1]:5000");
// nullopt when either part is missing or the port is not 1 to 65535.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);

// How long a connect may take: a BBS that listens answers at once; an address that does not
// answer is a start-up failure after this.
inline constexpr int kConnectTimeoutMillis = 5000;

// One connect without blocking to one address already looked up (and checked, for the
// gateway): no second lookup. The caller waits on fd() for POLLOUT beside its other
// descriptors, with MillisLeft as its timeout, and calls Check after each wait.
class TcpConnector {
 public:
  enum class State { kIdle, kConnecting, kConnected, kFailed };

  TcpConnector() = default;
  ~TcpConnector() { Cancel(); }
  TcpConnector(const TcpConnector&) = delete;
  TcpConnector& operator=(const TcpConnector&) = delete;

  // Starts connecting to `address` (its port included), giving up at `deadline` (a
  // MonotonicNowMillis reading). A connect that cannot start, or is refused at once, is
  // kFailed at once; one to this host may be kConnected at once.
  State Start(const SocketAddress& address, int64_t deadline);
  // Looks whether the connect has ended, never blocking: kConnecting while it waits; kFailed
  // with ETIMEDOUT once `now` has reached the deadline.
  State Check(int64_t now);
  State state() const { return state_; }
  // The socket to wait on for POLLOUT while kConnecting; -1 when there is none.
  int fd() const { return fd_; }
  // How long the caller may wait before the next Check (0 once the deadline has passed).
  int MillisLeft(int64_t now) const;
  // kFailed: the system's errno (ECONNREFUSED, ETIMEDOUT, ...) and its text
  // ("Connection refused").
  int error() const { return error_; }
  std::string reason() const;
  // The connected socket, handed over: non-blocking, close-on-exec, TCP_NODELAY. -1 unless
  // kConnected; afterwards the connector is kIdle.
  int Take();
  // Closes a socket not taken; kIdle. Safe at any moment.
  void Cancel();

 private:
  State Fail(int error);
  State state_ = State::kIdle;
  int fd_ = -1;
  int error_ = 0;
  int64_t deadline_ = 0;
};

// Looks the host up and connects to each address it stands for in turn, all within
// `timeoutMillis`, and returns the connected socket (non-blocking, close-on-exec, TCP_NODELAY)
// or -1 with the reason in *reason. Gives up early when giveUp() says so (it is asked every
// tenth of a second while the lookup or a connect waits).
int ConnectTcp(const TcpAddress& address, int timeoutMillis, std::string* reason,
               const std::function<bool()>& giveUp = {});

}  // namespace dex
