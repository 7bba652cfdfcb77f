#include "drivers/telnet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <cstring>
#include <stdexcept>

#include <libtelnet.h>

#include "base/text.h"

namespace dex {

namespace {

// What the door agrees to; libtelnet refuses every other option and, following RFC 1143, never
// answers a request for a state already in effect (its own offers' answers included).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  // the door echoes; the client must not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},     // character at a time, no go-ahead
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},    // the client may report its window size
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  // 8-bit data, if the client asks
    {-1, 0, 0},
};

// Any family other than IPv4 and IPv6 gives "?".
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

// Reports the line as a socket, so it may be used only once ChooseTelnet's fstat test has passed.
TelnetChoice Choice(bool on, std::string reason) {
  return {on, true, (on ? "telnet on: " : "telnet off: ") + std::move(reason)};
}

constexpr unsigned char kIac = TELNET_IAC;
constexpr unsigned char kCompress = 85;  // MCCP's first version; libtelnet has no name for it

bool IsNegotiation(unsigned char command) {
  return command == TELNET_WILL || command == TELNET_WONT || command == TELNET_DO ||
         command == TELNET_DONT;
}

}  // namespace

TelnetLayer::TelnetLayer() {
  // libtelnet passes `this` back to OnEvent as self, so the layer has to stay at one address while
  // telnet_ lives.
  telnet_ = telnet_init(kOptions, &TelnetLayer::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetLayer::~TelnetLayer() {
  telnet_free(telnet_);
}

void TelnetLayer::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* layer = static_cast<TelnetLayer*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (layer->data_ != nullptr) layer->data_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (layer->out_ == nullptr) break;
      if (layer->answering_) {
        // A client's commands never make the door send much more than they took to send.
        const std::size_t size = event->data.size;
        if (layer->answered_ + size > kMaxAnswerFactor * layer->received_ + kAnswerAllowance) break;
        layer->answered_ += size;
      }
      layer->out_->append(event->data.buffer, event->data.size);
      break;
    default:
      break;  // every other command and answer ends here; libtelnet sees no subnegotiation
  }
}

// Also records the offers in libtelnet's state, which is why the client's agreeing answers later
// draw no reply. Call it before the first Receive.
std::string TelnetLayer::Offers() {
  std::string out;
  out_ = &out;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  out_ = nullptr;
  return out;
}

void TelnetLayer::Receive(std::string_view bytes, std::string& data, std::string& replies) {
  received_ += bytes.size();
  toLibtelnet_.clear();
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (scan_ == Scan::kCompressed) break;  // for good: nothing of it can be read
    if (scan_ == Scan::kData) {
      // Plain data goes on in runs up to the next IAC.
      const auto* iac = static_cast<const char*>(std::memchr(p, kIac, end - p));
      const char* stop = iac != nullptr ? iac : end;
      toLibtelnet_.append(p, stop);
      p = stop;
      if (p == end) break;
      scan_ = Scan::kIac;
      ++p;
      continue;
    }
    const auto byte = static_cast<unsigned char>(*p++);
    switch (scan_) {
      case Scan::kData:
      case Scan::kCompressed:
        break;
      case Scan::kIac:
        AfterIac(byte);
        break;
      case Scan::kOption:
        toLibtelnet_.push_back(static_cast<char>(byte));
        scan_ = Scan::kData;
        break;
      case Scan::kSubOption:
        subOption_ = byte;
        subLength_ = 0;
        scan_ = Scan::kSubnegotiation;
        break;
      case Scan::kSubnegotiation:
        if (byte == kIac) {
          scan_ = Scan::kSubIac;
        } else if (byte == TELNET_SE && subOption_ == kCompress && subLength_ == 1 &&
                   subBytes_[0] == TELNET_WILL) {
          EndSubnegotiation();  // COMPRESS's own start, IAC SB COMPRESS WILL SE
        } else {
          SubnegotiationByte(byte);
        }
        break;
      case Scan::kSubIac:
        if (byte == TELNET_SE) {
          EndSubnegotiation();
        } else if (byte == kIac) {
          SubnegotiationByte(byte);  // IAC IAC: a 255 inside
          scan_ = Scan::kSubnegotiation;
        } else {
          // A command inside: the client left the subnegotiation unterminated. It ends here,
          // as libtelnet would end it, and the command counts.
          EndSubnegotiation();
          if (scan_ != Scan::kCompressed) AfterIac(byte);
        }
        break;
    }
  }
  data_ = &data;
  out_ = &replies;
  answering_ = true;
  if (!toLibtelnet_.empty()) telnet_recv(telnet_, toLibtelnet_.data(), toLibtelnet_.size());
  answering_ = false;
  data_ = nullptr;
  out_ = nullptr;
}

void TelnetLayer::AfterIac(unsigned char byte) {
  if (byte == TELNET_SB) {
    scan_ = Scan::kSubOption;
    return;
  }
  toLibtelnet_.push_back(static_cast<char>(kIac));
  toLibtelnet_.push_back(static_cast<char>(byte));
  scan_ = IsNegotiation(byte) ? Scan::kOption : Scan::kData;
}

void TelnetLayer::SubnegotiationByte(unsigned char byte) {
  if (subLength_ < sizeof subBytes_) subBytes_[subLength_] = byte;
  ++subLength_;
}

void TelnetLayer::EndSubnegotiation() {
  scan_ = Scan::kData;
  if (subOption_ == TELNET_TELOPT_NAWS && subLength_ == 4) {
    columns_ = subBytes_[0] << 8 | subBytes_[1];
    rows_ = subBytes_[2] << 8 | subBytes_[3];
  } else if (subOption_ == TELNET_TELOPT_COMPRESS2 || subOption_ == kCompress) {
    // The client says that all it sends from here on is compressed. The door never offered
    // that, and inflating it is how a few bytes became gigabytes: it is dropped, and the
    // session goes on without the caller's keys until one of its limits ends it.
    scan_ = Scan::kCompressed;
  }
}

void TelnetLayer::Send(std::string_view data, std::string& out) const {
  // Records rarely hold a 255: runs between them are copied whole.
  const char* p = data.data();
  const char* const end = p + data.size();
  out.reserve(out.size() + data.size());
  while (p < end) {
    const auto* iac = static_cast<const char*>(std::memchr(p, kIac, end - p));
    if (iac == nullptr) {
      out.append(p, end);
      break;
    }
    out.append(p, iac + 1);
    out.push_back(static_cast<char>(kIac));
    p = iac + 1;
  }
}

// *setting is written only on a match, so a caller's default survives an unknown value.
bool ParseTelnetSetting(std::string_view value, TelnetSetting* setting) {
  static constexpr struct {
    std::string_view name;
    TelnetSetting setting;
  } kNames[] = {
      {"auto", TelnetSetting::kAuto}, {"on", TelnetSetting::kOn}, {"off", TelnetSetting::kOff}};
  for (const auto& n : kNames) {
    if (EqualsNoCaseAscii(value, n.name)) {
      *setting = n.setting;
      return true;
    }
  }
  return false;
}

bool IsLoopbackAddress(const void* address, std::size_t length) {
  sockaddr_storage a{};
  // The copy gives an aligned, zero-filled address whatever the caller's buffer is; the length
  // tests below then turn down one too short for its family.
  std::memcpy(&a, address, std::min(length, sizeof a));
  if (a.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
    uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr);
    return (ip >> 24) == 127;
  }
  if (a.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const unsigned char* b = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr.s6_addr;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b, kLoopback, 16) == 0 || (std::memcmp(b, kMapped, 12) == 0 && b[12] == 127);
  }
  return false;
}

TelnetChoice ChooseTelnet(int fd, bool connectedByDoor, TelnetSetting setting) {
  struct stat st {};
  // A descriptor that fstat cannot read counts as no socket, and this comes before the setting, so
  // even kOn cannot turn telnet on there.
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    TelnetChoice none;
    if (setting == TelnetSetting::kOn) {
      none.reason =
          "telnet off: the caller's line is not a socket (DIALDEX_TELNET=on is for "
          "socket lines)";
    }
    return none;
  }
  if (setting == TelnetSetting::kOff) return Choice(false, "DIALDEX_TELNET=off");
  // Decided before the TCP and peer tests, so kOn also holds for a Unix socket or a loopback peer.
  if (setting == TelnetSetting::kOn) return Choice(true, "DIALDEX_TELNET=on");
  if (connectedByDoor)
    return Choice(false, "the door connected this socket: it carries plain bytes");
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  int type = 0;
  socklen_t typeLength = sizeof type;
  // The family alone would let a UDP socket through; SO_TYPE rules it out.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      (local.ss_family != AF_INET && local.ss_family != AF_INET6) ||
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM) {
    return Choice(false, "not a TCP socket: it carries plain bytes");
  }
  sockaddr_storage peer{};
  // getsockname has overwritten length with the size of the local address, so it needs the full
  // buffer size again.
  length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return Choice(false, "the TCP socket has no peer");
  }
  if (IsLoopbackAddress(&peer, length)) {
    return Choice(false, "the peer " + AddressText(peer) +
                             " is a loopback address: the BBS has done telnet already");
  }
  return Choice(true, "a TCP socket from " + AddressText(peer));
}

}  // namespace dex
