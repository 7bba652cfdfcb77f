#include "drivers/board_telnet.h"

#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <new>

#include <libtelnet.h>

namespace dex {

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr unsigned char kTtypeSend = 1;
constexpr std::size_t kSbKept = 64;  // enough of a subnegotiation for the ones answered
constexpr uint64_t kRepliesAllowance = 1024;

// What the door agrees to ({option, our side, the board's side}); libtelnet refuses the rest.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  // 8-bit data both ways
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},     // character at a time, no go-ahead
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},    // the board echoes; the door never does
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// The window the door reports: the caller's screen as the door draws it.
constexpr unsigned char kWindow[] = {0, 80, 0, 24};

}  // namespace

BoardTelnet::BoardTelnet() {
  telnet_ = telnet_init(kOptions, &BoardTelnet::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

BoardTelnet::~BoardTelnet() {
  telnet_free(telnet_);
}

void BoardTelnet::OnEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
  auto* t = static_cast<BoardTelnet*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (t->data_ != nullptr) t->data_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (t->out_ == nullptr) break;
      if (t->budgeted_) {
        if (t->replied_ + event->data.size > 4 * t->received_ + kRepliesAllowance) break;
        t->replied_ += event->data.size;
      }
      t->out_->append(event->data.buffer, event->data.size);
      break;
    // libtelnet tells of an option only as its state changes.
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
      const bool on = event->type == TELNET_EV_DO;
      if (event->neg.telopt == TELNET_TELOPT_BINARY) t->sendsBinary_ = on;
      if (event->neg.telopt == TELNET_TELOPT_TTYPE) t->ttype_ = on;
      if (event->neg.telopt == TELNET_TELOPT_NAWS && on) {
        telnet_subnegotiation(telnet, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(kWindow),
                              sizeof kWindow);
      }
      break;
    }
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
      const bool on = event->type == TELNET_EV_WILL;
      if (event->neg.telopt == TELNET_TELOPT_BINARY) t->receivesBinary_ = on;
      if (event->neg.telopt == TELNET_TELOPT_ECHO) t->boardEchoes_ = on;
      break;
    }
    default:
      break;  // every other command ends here
  }
}

void BoardTelnet::Pass(std::string& pending) {
  if (pending.empty()) return;
  telnet_recv(telnet_, pending.data(), pending.size());
  pending.clear();
}

void BoardTelnet::Subnegotiation() {
  if (sbOption_ == TELNET_TELOPT_TTYPE && ttype_ && sbData_.size() == 1 &&
      static_cast<unsigned char>(sbData_[0]) == kTtypeSend) {
    telnet_ttype_is(telnet_, "ANSI");
  }
  // Any other, COMPRESS2 among them, is read and let go.
}

void BoardTelnet::Receive(std::string_view bytes, std::string& data, std::string& replies) {
  data_ = &data;
  out_ = &replies;
  budgeted_ = true;
  received_ += bytes.size();
  std::string pending;  // for libtelnet: data, commands and negotiations, in order
  pending.reserve(bytes.size());
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    switch (in_) {
      case In::kData:
        if (c == kIac) {
          in_ = In::kIac;  // held: it may begin a subnegotiation
        } else {
          pending += byte;
        }
        break;
      case In::kIac:
        if (c == kSb) {
          in_ = In::kSbOption;
          Pass(pending);  // the negotiations before it are in effect for it
          break;
        }
        pending += static_cast<char>(kIac);
        pending += byte;
        in_ = c >= kWill && c <= kDont ? In::kOption : In::kData;
        break;
      case In::kOption:
        pending += byte;
        in_ = In::kData;
        break;
      case In::kSbOption:
        sbOption_ = c;
        sbData_.clear();
        in_ = In::kSb;
        break;
      case In::kSb:
        if (c == kIac) {
          in_ = In::kSbIac;
        } else if (sbData_.size() < kSbKept) {
          sbData_ += byte;
        }
        break;
      case In::kSbIac:
        if (c == kSe) {
          Subnegotiation();
          in_ = In::kData;
          break;
        }
        // IAC IAC is a 255 in it; any other IAC pair is taken as part of it, up to IAC SE.
        if (c == kIac && sbData_.size() < kSbKept) sbData_ += byte;
        in_ = In::kSb;
        break;
    }
  }
  Pass(pending);
  data_ = nullptr;
  out_ = nullptr;
  budgeted_ = false;
}

void BoardTelnet::Send(std::string_view bytes, std::string& out) {
  std::string prepared;
  if (sendsBinary_) {
    prepared = bytes;
    crSent_ = false;
  } else {
    prepared.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (crSent_) {
        crSent_ = false;
        if (c == '\n' || c == '\0') continue;
      }
      if (c != '\r') {
        prepared += c;
      } else if (i + 1 < bytes.size() && (bytes[i + 1] == '\n' || bytes[i + 1] == '\0')) {
        prepared += c;
        prepared += bytes[++i];
      } else {
        prepared += '\r';
        prepared += '\0';
        crSent_ = i + 1 == bytes.size();
      }
    }
  }
  out_ = &out;
  telnet_send(telnet_, prepared.data(), prepared.size());
  out_ = nullptr;
}

}  // namespace dex
