// The gateway: a call from the door to a listed board's telnet address on the caller's behalf,
// and back. Only the host and port the door was given (a record's, never one the caller types);
// the name looked up within a bound that the guards, the keys and a signal can end; every
// address it gives checked against the gateway's rules (drivers/address_policy.h) before the
// connect, which goes to the address checked and is bounded too. Then the board's bytes go to the
// caller (and the local screen) and the caller's bytes, as typed, to the board, over the client
// side of telnet (drivers/board_telnet.h), while the time limit, the caller's inactivity (the
// caller's keys only count), the carrier, signals and the sysop's keys stay in charge. One key
// of the caller's, kComeBackKey, ends the call at any moment.
#pragma once

#include <cstdint>
#include <string>

namespace dex {

class GatewayPolicy;
class Session;

// The caller's key that ends a call: Ctrl-^ (30), which the tested telnet clients pass on
// with their default settings (inetutils' and busybox's keep Ctrl-] for themselves, C-Kermit
// Ctrl-\).
inline constexpr unsigned char kComeBackKey = 0x1E;
inline constexpr const char* kComeBackKeyName = "Ctrl-^ (Ctrl-6 on most keyboards)";

// The bounds of a call's set-up.
inline constexpr int kLookupMillis = 5000;
inline constexpr int kConnectMillis = 10000;

struct BoardCallEnd {
  enum class How {
    kCameBack,     // the caller's kComeBackKey
    kBoardClosed,  // the board ended the connection
    kCancelled,    // the caller's Esc during the lookup or the connect
    kNotMade,      // the name did not resolve, an address was refused, the connect failed
  };
  How how = How::kNotMade;
  std::string why;  // kNotMade: the reason, as the caller and the log get it
};

// Calls the board `name` at `host` port `port` and relays until the call ends; the messages of
// the set-up and of the end are the caller's, and the BBS's log gets a line when a call starts
// and one when it ends (or is not made). The session may end inside (time up, inactivity, a
// hang-up, a request to end, the sysop's throw-back): the board's connection is closed then at
// once, and the end is logged, before the session's end goes on up.
BoardCallEnd CallBoard(Session& session, const GatewayPolicy& policy, const std::string& name,
                       const std::string& host, int port);

}  // namespace dex
