// Telnet to a listed board, spoken on the caller's behalf: the client side, on libtelnet (its
// parser and its RFC 1143 option state machine, which never answers a request for a state
// already in effect). The door agrees to BINARY both ways, to SGA both ways and to the board's
// ECHO; it answers TTYPE with "ANSI" and NAWS with 80 x 24, and refuses every other option. It
// offers nothing itself: a board leads the negotiation.
//
// Subnegotiations never reach libtelnet: they are read here, whatever their length, up to their
// IAC SE, so that a COMPRESS2 (option 85 or 86) is never inflated (Debian's libtelnet would start
// on the subnegotiation itself) and one longer than libtelnet's buffer never turns into data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace dex {

class BoardTelnet {
 public:
  BoardTelnet();
  ~BoardTelnet();
  BoardTelnet(const BoardTelnet&) = delete;
  BoardTelnet& operator=(const BoardTelnet&) = delete;

  // Bytes from the board. Appends the data in them to `data` (IAC IAC as 255, everything else
  // as it came) and what the protocol answers to `replies`, for the board. A command split
  // across calls is kept for the next. Over the connection the replies stay within 4 times
  // what was received plus 1 KB: an answer past that is dropped.
  void Receive(std::string_view bytes, std::string& data, std::string& replies);
  // The caller's bytes as they go to the board: 255 doubled. While the door does not send
  // binary, a CR goes as the telnet standard's NVT wants it: CR LF and CR NUL as they are, any
  // other CR as CR NUL (and the LF or NUL that follows a CR in the next call is dropped: the CR
  // has gone as CR NUL already). In binary every byte goes as it is.
  void Send(std::string_view bytes, std::string& out);

  bool sendsBinary() const { return sendsBinary_; }        // the board said DO BINARY
  bool receivesBinary() const { return receivesBinary_; }  // the board said WILL BINARY
  bool boardEchoes() const { return boardEchoes_; }        // the board said WILL ECHO

 private:
  enum class In { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Pass(std::string& pending);  // bytes without subnegotiations, to libtelnet
  void Subnegotiation();

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where the events of the current call go
  std::string* out_ = nullptr;
  bool budgeted_ = false;  // out_ is the replies of Receive
  In in_ = In::kData;
  unsigned char sbOption_ = 0;
  std::string sbData_;  // the first bytes of the subnegotiation being read
  uint64_t received_ = 0, replied_ = 0;
  bool crSent_ = false;  // the last byte sent was a CR, gone as CR NUL
  bool sendsBinary_ = false, receivesBinary_ = false, boardEchoes_ = false;
  bool ttype_ = false;  // the door agreed to send its terminal type
};

}  // namespace dex
