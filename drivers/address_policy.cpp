/*
 * Sorts addresses into those the gateway may call and those it must not. Setting text, socket
 * addresses and interface addresses all become IpAddress values first, and IPv4-mapped IPv6 forms
 * are folded onto plain IPv4, so one prefix comparison serves every check. An address meets the
 * fixed table of refused ranges first, where an allowed range can lift the refusal, and then the
 * host's own addresses, where nothing can. GatewayPolicy holds the parsed setting and the address
 * list that these checks take as arguments.
 */
#include "drivers/address_policy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dex {

namespace {

// The ranges refused unless allowed, and what each is called in the refusal.
struct Rule {
  IpRange range;
  // Completes the sentence "<address> is ...", so each text carries its own article.
  const char* what;
};

constexpr IpAddress V4(unsigned char a, unsigned char b = 0) {
  IpAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  return address;
}
// `last` fills byte 15, so V6(0, 0, 1) is ::1 and V6(0xfe, 0x80) is fe80::.
constexpr IpAddress V6(unsigned char a, unsigned char b = 0, unsigned char last = 0) {
  IpAddress address;
  address.v6 = true;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[15] = last;
  return address;
}
// Spelled out because V4 sets only the first two bytes.
constexpr IpAddress kBroadcast = [] {
  IpAddress address;
  address.bytes = {255, 255, 255, 255};
  return address;
}();

constexpr const char* kLoopback = "a loopback address";
constexpr const char* kPrivate = "a private address";
constexpr const char* kLinkLocal = "a link-local address";
constexpr const char* kMulticast = "a multicast address";
constexpr const char* kUnspecified = "an unspecified address";

// The two loopback ranges must stay first: ThisHostsAddresses picks them out by index. No two
// ranges overlap, so an address matches one rule at most and the order of the others does not
// change a refusal.
const Rule kRules[] = {
    {{V4(127), 8}, kLoopback},
    {{V6(0, 0, 1), 128}, kLoopback},
    {{V4(10), 8}, kPrivate},
    {{V4(172, 16), 12}, kPrivate},
    {{V4(192, 168), 16}, kPrivate},
    {{V4(100, 64), 10}, kPrivate},
    {{V6(0xfc), 7}, kPrivate},
    {{V4(169, 254), 16}, kLinkLocal},
    {{V6(0xfe, 0x80), 10}, kLinkLocal},
    {{V4(224), 4}, kMulticast},
    {{V6(0xff), 8}, kMulticast},
    {{V4(0), 8}, kUnspecified},
    {{V6(0), 128}, kUnspecified},
    {{kBroadcast, 32}, "the broadcast address"},
};

constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const IpAddress& a) {
  return a.v6 && std::memcmp(a.bytes.data(), kMappedPrefix, 12) == 0;
}

// The IPv4 address an IPv4-mapped one stands for; any other as it is.
IpAddress Unmapped(const IpAddress& a) {
  if (!IsMapped(a)) return a;
  // Bytes 4 to 15 stay zero, as in a parsed IPv4 address; the defaulted == compares all sixteen.
  IpAddress v4;
  std::memcpy(v4.bytes.data(), a.bytes.data() + 12, 4);
  return v4;
}

IpAddress Mapped(const IpAddress& a) {
  if (a.v6) return a;
  IpAddress v6;
  v6.v6 = true;
  std::memcpy(v6.bytes.data(), kMappedPrefix, 12);
  std::memcpy(v6.bytes.data() + 12, a.bytes.data(), 4);
  return v6;
}

bool SamePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  int whole = bits / 8;
  if (std::memcmp(a.bytes.data(), b.bytes.data(), whole) != 0) return false;
  // Also keeps a /128 from reading bytes[16], one past the end.
  if (bits % 8 == 0) return true;
  unsigned mask = 0xffu << (8 - bits % 8) & 0xffu;
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool AnyContains(const std::vector<IpRange>& ranges, const IpAddress& address) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const IpRange& r) { return r.Contains(address); });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// One range of the setting; empty `problem` when it is well formed.
IpRange ParseRange(std::string_view item, std::string* problem) {
  const std::string quoted = "DIALDEX_GATEWAY_ALLOW: \"" + std::string(item) + "\" ";
  IpRange range;
  std::size_t slash = item.find('/');
  if (!ParseIpAddress(item.substr(0, slash), &range.base)) {
    *problem = quoted + "is not an address range (such as 10.0.0.0/8 or fd00::/8); ignored";
    return range;
  }
  const int most = range.base.v6 ? 128 : 32;
  // Without a slash the full length stands, which makes a bare address a range of one.
  range.bits = most;
  if (slash != std::string_view::npos) {
    std::string_view bits = item.substr(slash + 1);
    // from_chars takes a minus sign but no blanks, hence the test for a negative length. The end
    // test catches trailing text such as "8/8", and the size test catches zero-padded lengths such
    // as "0008".
    auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), range.bits);
    if (bits.empty() || bits.size() > 3 || ec != std::errc() || end != bits.data() + bits.size() ||
        range.bits < 0 || range.bits > most) {
      *problem =
          quoted + "has a prefix length that is not 0 to " + std::to_string(most) + "; ignored";
      return range;
    }
  }
  IpRange first = range;
  first.base = IpAddress{range.base.v6, {}};
  for (int bit = 0; bit < range.bits; ++bit) {
    unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
    first.base.bytes[bit / 8] |= range.base.bytes[bit / 8] & mask;
  }
  if (!(first.base == range.base)) {
    *problem = quoted + "has bits set past its prefix (the range that holds it is " +
               IpAddressText(first.base) + "/" + std::to_string(range.bits) + "); ignored";
  }
  return range;
}

}  // namespace

// `*address` is written only on success. The copy into a string is needed because inet_pton wants
// a terminated one, which a string_view does not promise.
bool ParseIpAddress(std::string_view text, IpAddress* address) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
  const std::string z(text);
  IpAddress parsed;
  if (inet_pton(AF_INET, z.c_str(), parsed.bytes.data()) == 1) {
    *address = parsed;
    return true;
  }
  parsed.v6 = true;
  if (inet_pton(AF_INET6, z.c_str(), parsed.bytes.data()) == 1) {
    *address = parsed;
    return true;
  }
  return false;
}

IpAddress IpAddressOf(const SocketAddress& address) {
  IpAddress ip;  // a family that is neither stays 0.0.0.0, which is refused
  if (address.family() == AF_INET) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr,
                4);
  } else if (address.family() == AF_INET6) {
    ip.v6 = true;
    std::memcpy(ip.bytes.data(),
                &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, 16);
  }
  return ip;
}

std::string IpAddressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
}

bool IpRange::Contains(const IpAddress& address) const {
  const IpAddress plain = Unmapped(address);
  if (!base.v6) return !plain.v6 && SamePrefix(base, plain, bits);
  if (!plain.v6) return bits >= 96 && IsMapped(base) && SamePrefix(base, Mapped(plain), bits);
  return SamePrefix(base, plain, bits);
}

GatewayAllowList ParseGatewayAllow(std::string_view value) {
  GatewayAllowList list;
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = Trimmed(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (item.empty()) continue;
    std::string problem;
    IpRange range = ParseRange(item, &problem);
    if (problem.empty()) {
      list.ranges.push_back(range);
    } else {
      list.problems.push_back(problem);
    }
  }
  return list;
}

std::string GatewayRefusal(const IpAddress& address, const std::vector<IpRange>& allowed,
                           const std::vector<IpAddress>& own) {
  for (const Rule& rule : kRules) {
    if (rule.range.Contains(address)) {
      // Leaves the table, not the function: an allowed address must still pass the check against
      // the host's own.
      if (AnyContains(allowed, address)) break;
      return IpAddressText(address) + " is " + rule.what;
    }
  }
  const IpAddress plain = Unmapped(address);
  for (const IpAddress& mine : own) {
    if (Unmapped(mine) == plain) return IpAddressText(address) + " is an address of this host";
  }
  return "";
}

std::string GatewayRefusal(const std::vector<SocketAddress>& addresses,
                           const std::vector<IpRange>& allowed, const std::vector<IpAddress>& own) {
  for (const SocketAddress& address : addresses) {
    std::string refusal = GatewayRefusal(IpAddressOf(address), allowed, own);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::vector<IpAddress> ThisHostsAddresses() {
  std::vector<IpAddress> own;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return own;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs also lists interfaces that have no address.
    if (i->ifa_addr == nullptr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    SocketAddress address;
    // The copy below must take no more than the family's own structure, since the source may be no
    // larger.
    address.length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&address.storage, i->ifa_addr, address.length);
    IpAddress ip = IpAddressOf(address);
    if (kRules[0].range.Contains(ip) || kRules[1].range.Contains(ip)) continue;  // loopback
    if (std::find(own.begin(), own.end(), ip) == own.end()) own.push_back(ip);
  }
  freeifaddrs(list);
  return own;
}

GatewayPolicy::GatewayPolicy(std::string_view allowSetting, std::vector<IpAddress> own)
    : allow_(ParseGatewayAllow(allowSetting)), own_(std::move(own)) {}

GatewayPolicy GatewayPolicy::FromEnvironment() {
  const char* allow = std::getenv("DIALDEX_GATEWAY_ALLOW");
  return GatewayPolicy(allow != nullptr ? allow : "", ThisHostsAddresses());
}

}  // namespace dex
