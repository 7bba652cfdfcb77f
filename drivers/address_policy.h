// Where the gateway may call: a listed board's address must not let a caller reach this host's
// own services or the networks behind it. Loopback, private, link-local, multicast, unspecified
// and broadcast addresses, their IPv4-mapped IPv6 forms, and this host's own addresses are
// refused, unless DIALDEX_GATEWAY_ALLOW names their range; this host's own addresses stay
// refused even then. Every other address may be called (the documentation ranges among them,
// where tests stand their boards). Pure functions over addresses; the one reading of the
// system, this host's addresses, is apart so that tests can give their own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/resolver.h"

namespace dex {

// An IPv4 or IPv6 address, without port or scope.
struct IpAddress {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};  // network order; IPv4 in the first four
  bool operator==(const IpAddress&) const = default;
};

// "192.0.2.1", "2001:db8::1", "::ffff:10.0.0.1"; nothing else (no brackets, no port).
bool ParseIpAddress(std::string_view text, IpAddress* address);
IpAddress IpAddressOf(const SocketAddress& address);  // an IPv4 or IPv6 socket address
std::string IpAddressText(const IpAddress& address);  // as inet_ntop writes it

// A CIDR range: the addresses whose first `bits` bits are those of `base`.
struct IpRange {
  IpAddress base;
  int bits = 0;
  // An IPv4 address and its IPv4-mapped IPv6 form are one: an IPv4 range holds both, and so
  // does an IPv6 range written in the mapped form (::ffff:10.0.0.0/104); other IPv6 ranges
  // (::/0 among them) hold no IPv4 address in either form.
  bool Contains(const IpAddress& address) const;
};

struct GatewayAllowList {
  std::vector<IpRange> ranges;
  // One message for each malformed range, naming the setting and the range; the range is
  // ignored (never taken as allowing anything).
  std::vector<std::string> problems;
};

// DIALDEX_GATEWAY_ALLOW's value: ranges ("10.0.0.0/8", "fd00::/8"; a bare address is the
// range of that one address) separated by commas, blanks around them ignored, empty items
// skipped. A range with bits set past its prefix ("10.0.0.1/8") is malformed: it is not clear
// which the sysop meant.
GatewayAllowList ParseGatewayAllow(std::string_view value);

// Why the gateway must not call `address` ("127.0.0.1 is a loopback address"), or empty when
// it may. `own`: this host's addresses.
std::string GatewayRefusal(const IpAddress& address, const std::vector<IpRange>& allowed,
                           const std::vector<IpAddress>& own);
// A name stands for all its addresses: the refusal of the first one refused, or empty when
// every one may be called.
std::string GatewayRefusal(const std::vector<SocketAddress>& addresses,
                           const std::vector<IpRange>& allowed, const std::vector<IpAddress>& own);

// This host's addresses, as its interfaces have them now (getifaddrs), but for the loopback
// ones: those the loopback rule refuses, and DIALDEX_GATEWAY_ALLOW may name (a board on this
// host at 127.0.0.1). Read once, when the gateway's policy is made.
std::vector<IpAddress> ThisHostsAddresses();

// The gateway's rules as a door uses them: DIALDEX_GATEWAY_ALLOW and this host's addresses,
// each read once, at construction.
class GatewayPolicy {
 public:
  GatewayPolicy(std::string_view allowSetting, std::vector<IpAddress> own);
  static GatewayPolicy FromEnvironment();  // DIALDEX_GATEWAY_ALLOW (unset: none), getifaddrs

  std::string Refusal(const std::vector<SocketAddress>& addresses) const {
    return GatewayRefusal(addresses, allow_.ranges, own_);
  }
  // The malformed ranges of the setting, one message each, for the log.
  const std::vector<std::string>& problems() const { return allow_.problems; }

 private:
  GatewayAllowList allow_;
  std::vector<IpAddress> own_;
};

}  // namespace dex
