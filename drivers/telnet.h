// Telnet on a caller's raw socket, on libtelnet (its parser and its RFC 1143 option state
// machine): commands, negotiations and subnegotiations from the client are consumed and never
// become data; IAC IAC is the byte 255 both ways; the door offers to echo and to suppress
// go-ahead, so that a plain telnet client leaves line mode and its local echo; every option the
// door does not support is refused.
//
// Subnegotiations are taken out of the stream before libtelnet sees it: libtelnet keeps one in
// a buffer of 16 KB and falls back to data past it, and a client's COMPRESS2 (or COMPRESS)
// start would make it inflate what follows, unasked. Here a subnegotiation runs to its IAC SE
// whatever its length (or to another command, from a client that left it unterminated); only
// the window size (NAWS) is read from one. The door never takes a compressed stream: after a
// client's COMPRESS2 or COMPRESS start everything it sends is junk and is dropped; the session
// goes on, with no keys from the caller, until its inactivity or time limit ends it.
//
// What the layer answers to the client's commands stays within kMaxAnswerFactor times the bytes
// received plus kAnswerAllowance; answers past that are dropped.
//
// DIALDEX_TELNET (auto, on, off) and the one rule that tells, for an open caller's line, whether
// telnet runs on it are here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace dex {

inline constexpr std::size_t kMaxAnswerFactor = 4;
inline constexpr std::size_t kAnswerAllowance = 1024;

class TelnetLayer {
 public:
  TelnetLayer();
  ~TelnetLayer();
  TelnetLayer(const TelnetLayer&) = delete;
  TelnetLayer& operator=(const TelnetLayer&) = delete;

  // The door's offers, sent before anything else: WILL ECHO, WILL SGA, DO NAWS.
  std::string Offers();
  // Bytes from the line. Appends the data bytes in them to `data` and what the protocol answers
  // (to the client's requests) to `replies`. A command split across calls is kept for the next.
  void Receive(std::string_view bytes, std::string& data, std::string& replies);
  // Data for the caller as it goes on the line, appended to `out`: every 255 doubled.
  void Send(std::string_view data, std::string& out) const;

  // The client's window size as it last reported it (NAWS); 0 while unknown. Kept for later
  // use: no screen changes with it.
  int windowColumns() const { return columns_; }
  int windowRows() const { return rows_; }

 private:
  // Where the scan in front of libtelnet stands in the client's stream.
  enum class Scan : unsigned char {
    kData,
    kIac,             // after an IAC
    kOption,          // after IAC WILL, WONT, DO or DONT: the option byte comes
    kSubOption,       // after IAC SB: the option byte comes
    kSubnegotiation,  // inside one
    kSubIac,          // after an IAC inside one
    kCompressed,      // after a client's COMPRESS2 or COMPRESS start: nothing is read any more
  };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  // One byte after an IAC outside a subnegotiation: commands go on to libtelnet, IAC SB starts
  // a subnegotiation of our own.
  void AfterIac(unsigned char byte);
  void SubnegotiationByte(unsigned char byte);
  void EndSubnegotiation();

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where the events of the current call go
  std::string* out_ = nullptr;
  bool answering_ = false;   // out_ takes answers to the client (bounded)
  std::string toLibtelnet_;  // this call's bytes without their subnegotiations
  Scan scan_ = Scan::kData;
  unsigned char subOption_ = 0;
  unsigned char subBytes_[4] = {};  // the first bytes of a subnegotiation (NAWS has four)
  std::size_t subLength_ = 0;       // all its bytes, however many
  std::size_t received_ = 0, answered_ = 0;
  int columns_ = 0, rows_ = 0;
};

// ---- whether telnet runs on a caller's line ----

enum class TelnetSetting { kAuto, kOn, kOff };

// DIALDEX_TELNET: "auto", "on" or "off", in any case. False for anything else.
bool ParseTelnetSetting(std::string_view value, TelnetSetting* setting);

struct TelnetChoice {
  bool on = false;
  bool socket = false;  // the line is a socket
  // One line for the BBS's log, e.g. "telnet on: a TCP socket from ...": for every socket line,
  // and for DIALDEX_TELNET=on on a line that is none; empty otherwise.
  std::string reason;
};

// The rule, for an open descriptor of a caller's line. `connectedByDoor`: the door connected
// the socket itself (a package's plain-byte bridge). Auto is on only for a TCP socket the door
// inherited whose peer is not a loopback address: a caller's raw socket. A loopback peer is a
// BBS's bridge that has done telnet already; ttys, ptys, pipes, Unix sockets and sockets the
// door connected carry plain bytes. "on" and "off" decide for any socket; a line that is no
// socket never has telnet.
TelnetChoice ChooseTelnet(int fd, bool connectedByDoor, TelnetSetting setting);

// 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104. `address` is a sockaddr_in or sockaddr_in6.
bool IsLoopbackAddress(const void* address, std::size_t length);

}  // namespace dex
