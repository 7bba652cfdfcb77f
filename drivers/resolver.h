// Host names looked up within a bound, in a way a signal ends at once. The lookup is the system's
// own (glibc's getaddrinfo: /etc/hosts, DNS with resolv.conf's settings, any NSS module), run by
// getaddrinfo_a on a helper thread of glibc's, so a silent name server costs the door nothing
// but the wait it chose; the door's own code stays one thread, and the end of a lookup is a
// descriptor that becomes readable, to wait on beside the caller's line and the keyboard.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

namespace dex {

// One address of a TCP endpoint, port included, as the system gives it: a sockaddr_in or a
// sockaddr_in6.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  int port() const;
};

// "192.0.2.1" or "2001:db8::1" (no port); "?" for a family that is neither.
std::string AddressText(const SocketAddress& address);

struct HostLookupRequest;  // what a lookup shares with the system's threads (resolver.cpp)

// One lookup of a host for a TCP port. Owns what it uses: destroying it, or Cancel, at any
// moment, frees what is the door's at once, and what the system's lookup still uses when it
// ends, so that nothing is left writing to freed memory. Not thread-safe: one owner.
class HostLookup {
 public:
  HostLookup() = default;
  ~HostLookup() { Cancel(); }
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Starts looking up `host` (a name, or an IPv4 or IPv6 address without brackets) for TCP
  // port `port`, cancelling a lookup that runs. An address is taken at once; a lookup that
  // cannot start at all is done at once with its reason.
  void Start(const std::string& host, int port);
  // Readable once the lookup has ended (and it stays so); -1 when none was started, or when
  // it could not start (then Done is true).
  int fd() const;
  // True once the lookup has ended, with the addresses or the reason; never blocks.
  bool Done();
  // The addresses, in the system's order of preference; empty until Done, and when it failed.
  const std::vector<SocketAddress>& addresses() const { return addresses_; }
  // Why the lookup failed, in the system's words ("Name or service not known"); empty while it
  // runs and when it gave addresses.
  const std::string& error() const { return error_; }
  // Stops the lookup, or forgets its result; safe at any moment and more than once.
  void Cancel();

 private:
  HostLookupRequest* request_ = nullptr;
  bool done_ = false;
  std::vector<SocketAddress> addresses_;
  std::string error_;
};

struct Resolution {
  enum Outcome { kResolved, kFailed, kTimedOut, kStopped };
  Outcome outcome = kFailed;
  std::vector<SocketAddress> addresses;  // kResolved: at least one
  // kFailed: the system's reason; kTimedOut: "looking up HOST took longer than N seconds";
  // kStopped: empty (the caller knows why it asked to stop).
  std::string reason;
};

// Looks `host` up for TCP `port` within `millis`, giving up when stop() says so (asked before
// each wait, and at least every tenth of a second while it waits, so that a signal whose
// handler makes stop() true ends it at once).
Resolution ResolveWithin(const std::string& host, int port, int millis,
                         const std::function<bool()>& stop = {});

}  // namespace dex
