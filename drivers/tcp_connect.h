// Connect-back lines, tcp:HOST:PORT: the BBS listens on a port and the door connects to it
// (ENiGMA's socket mode passes the port on the door's command line). The bytes on it are plain.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Connects to the address (each address the name stands for in turn) and returns the connected
// socket, close-on-exec, or -1 with the reason in *reason. Gives up early when giveUp() says so
// (it is asked every tenth of a second while a connect waits).
int ConnectTcp(const TcpAddress& address, int timeoutMillis, std::string* reason,
               const std::function<bool()>& giveUp = {});

}  // namespace dex
