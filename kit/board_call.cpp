#include "kit/board_call.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/colours.h"
#include "drivers/address_policy.h"
#include "drivers/board_telnet.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/line_devices.h"
#include "drivers/platform.h"
#include "drivers/resolver.h"
#include "drivers/tcp_connect.h"
#include "kit/session.h"

namespace dex {

namespace {

// The caller's Esc during a wait of the set-up (the lookup, the connect), or the come-back key,
// which works at any moment.
bool CallerCancels(const Key& key) {
  return key.Is(kKeyEscape) || key.Is(kComeBackKey);
}

// What the door and the board have of a call while it runs.
class Relay {
 public:
  Relay(Session& session, std::unique_ptr<LineDevice> board)
      : session_(session), console_(session.console), board_(std::move(board)) {}

  // Until the board closes or the caller comes back; a session's end goes through.
  BoardCallEnd::How Run() {
    SerialPort& line = console_.line();
    line.ComSetRawInput(true);
    console_.SetKeysAsTyped(true);
    struct Back {
      Console& console;
      ~Back() {
        console.line().ComSetRawInput(false);
        console.SetKeysAsTyped(false);
      }
    } restore{console_};
    for (;;) {
      // The session is about to end (a request to end, the time is up): the board's connection
      // goes first, at once, not after the goodbye's wait.
      const int64_t expiry = console_.guards().ExpiryDueMillis();
      if (console_.platform().TerminateSignalled() ||
          (expiry >= 0 && console_.platform().MonotonicMillis() >= expiry)) {
        board_.reset();
        closed_ = true;
      }
      // The guards: the time limit and its warning, the caller's silence, a request to end, the
      // sysop's keys (a chat pauses the call; what the sysop types goes to the board).
      session_.CheckInactivity();
      const Key key = session_.GetKey();
      if (!board_) return BoardCallEnd::How::kBoardClosed;  // the end above did not come after all
      if (key.IsChar()) SendToBoard(std::string(1, static_cast<char>(key.Char())));
      if (console_.CallerGone()) console_.LostCarrier();

      bool heard = false;
      std::string typed = line.ComTakeRawInput();
      if (!typed.empty()) {
        heard = true;
        console_.DoorSession.lastActivity = console_.SecondsNow();
        const std::size_t back = typed.find(static_cast<char>(kComeBackKey));
        if (back != std::string::npos) {
          SendToBoard(WithoutCrNul(typed.substr(0, back)));
          return BoardCallEnd::How::kCameBack;
        }
        SendToBoard(WithoutCrNul(typed));
      }

      unsigned char buffer[16384];
      const long n = board_->ReadAvailable(buffer, sizeof buffer);
      if (n < 0) return BoardCallEnd::How::kBoardClosed;
      if (n > 0) {
        heard = true;
        std::string data, replies;
        telnet_.Receive(
            std::string_view(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)), data,
            replies);
        WriteToBoard(replies);
        toCaller += data.size();
        if (!data.empty()) console_.ConsoleWrite(data);
      }
      if (!board_->Flush()) return BoardCallEnd::How::kBoardClosed;
      if (closed_) return BoardCallEnd::How::kBoardClosed;
      if (!heard && key.Idle()) {
        console_.PollWaitOr(console_.MillisUntilDue(InactivityCheck::kAfterEmptyPoll),
                            board_->PollDescriptor(), false);
        board_->AfterWait();
      }
    }
  }

  uint64_t toBoard = 0, toCaller = 0;

 private:
  // A telnet caller's Enter is the telnet standard's CR NUL, which stands for a bare CR: the CR
  // goes on alone, and the board's telnet sends it as the board's mode wants it (CR NUL again,
  // or in binary a CR).
  std::string WithoutCrNul(const std::string& typed) {
    std::string bytes;
    for (char c : typed) {
      if (c == '\0' && afterCr_) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      bytes += c;
    }
    return bytes;
  }
  void SendToBoard(const std::string& bytes) {
    if (bytes.empty()) return;
    toBoard += bytes.size();
    std::string out;
    telnet_.Send(bytes, out);
    WriteToBoard(out);
  }
  void WriteToBoard(const std::string& bytes) {
    if (bytes.empty() || closed_) return;
    if (!board_->WriteAll(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
      closed_ = true;
    }
  }

  Session& session_;
  Console& console_;
  std::unique_ptr<LineDevice> board_;
  BoardTelnet telnet_;
  bool closed_ = false;   // a write found the board gone
  bool afterCr_ = false;  // the caller's last byte was a CR
};

void Tell(Session& session, const std::string& text) {
  session.NewLines(1);
  session.PrintColour(kBrightRed);
  session.PrintText(text, 0, 1);
  session.PrintColour(kBrightYellow);
}

BoardCallEnd NotMade(Session& session, const std::string& host, const std::string& why,
                     const std::string& told) {
  session.console.platform().Log("call to " + host + " not made: " + why);
  Tell(session, told);
  return {BoardCallEnd::How::kNotMade, why};
}

}  // namespace

BoardCallEnd CallBoard(Session& session, const GatewayPolicy& policy, const std::string& name,
                       const std::string& host, int port) {
  Console& console = session.console;
  Platform& platform = console.platform();

  // The name, looked up within its bound; the waits run the guards and take the caller's Esc.
  session.NewLines(1);
  session.PrintColour(kBrightCyan);
  session.PrintText("Looking up " + host + " ... (Esc cancels)", 0, 1);
  HostLookup lookup;
  lookup.Start(host, port);
  const int64_t lookupEnds = console.platform().MonotonicMillis() + kLookupMillis;
  while (!lookup.Done()) {
    const Key key = session.GetKey();
    if (CallerCancels(key)) {
      Tell(session, "Call cancelled.");
      return {BoardCallEnd::How::kCancelled, {}};
    }
    const int64_t left = lookupEnds - platform.MonotonicMillis();
    if (left <= 0) {
      const std::string why = "looking up " + host + " took longer than " +
                              std::to_string(kLookupMillis / 1000) + " seconds";
      return NotMade(session, host, why, "Sorry, " + host + " could not be looked up in time.");
    }
    if (key.Idle()) {
      console.PollWaitOr(
          static_cast<int>(std::min<int64_t>(left, console.MillisUntilDue(InactivityCheck::kNone))),
          lookup.fd(), false);
    }
  }
  if (lookup.addresses().empty()) {
    return NotMade(session, host, lookup.error(),
                   "Sorry, " + host + " could not be found (" + lookup.error() + ").");
  }
  // A name that gives one refused address is refused whole: a list entry must not reach this
  // host's own services or the networks behind it.
  const std::string refusal = policy.Refusal(lookup.addresses());
  if (!refusal.empty()) {
    return NotMade(session, host, refusal,
                   "Sorry, " + host + " cannot be called from here: " + refusal + ".");
  }

  // The connect, to the address checked (the first the system prefers), within its bound.
  const SocketAddress address = lookup.addresses().front();
  const std::string shown = AddressText(address);
  session.PrintText(
      "Connecting to " + shown + " port " + std::to_string(port) + " ... (Esc cancels)", 0, 1);
  TcpConnector connector;
  connector.Start(address, platform.MonotonicMillis() + kConnectMillis);
  while (connector.state() == TcpConnector::State::kConnecting) {
    const Key key = session.GetKey();
    if (CallerCancels(key)) {
      connector.Cancel();
      Tell(session, "Call cancelled.");
      return {BoardCallEnd::How::kCancelled, {}};
    }
    if (connector.Check(platform.MonotonicMillis()) != TcpConnector::State::kConnecting) break;
    if (key.Idle()) {
      console.PollWaitOr(std::min(connector.MillisLeft(platform.MonotonicMillis()),
                                  console.MillisUntilDue(InactivityCheck::kNone)),
                         connector.fd(), true);
    }
  }
  if (connector.state() != TcpConnector::State::kConnected) {
    const std::string why = shown + " port " + std::to_string(port) + ": " + connector.reason();
    return NotMade(session, host, why,
                   "Sorry, " + host + " did not answer (" + connector.reason() + ").");
  }

  const DoorSessionRecord& s = console.DoorSession;
  platform.Log("call: node " + std::to_string(s.node) + ", caller " + s.userName + ", " + host +
               ", " + shown + ", port " + std::to_string(port));
  session.PrintText(
      "Connected to " + name + ".  Press " + kComeBackKeyName + " to come back to DIALDEX.", 0, 1);
  session.PrintColour(kBrightYellow);

  const int32_t started = console.SecondsNow();
  Relay relay(session, OwnedSocketLine(connector.Take()));
  auto ended = [&](const std::string& how) {
    platform.Log("call to " + host + " ended: " + how + ", " +
                 std::to_string(console.SecondsNow() - started) + " s, " +
                 std::to_string(relay.toBoard) + " bytes to the board, " +
                 std::to_string(relay.toCaller) + " bytes to the caller");
  };
  BoardCallEnd::How how;
  try {
    how = relay.Run();
  } catch (const SessionEnd&) {
    ended("the session ended");
    throw;
  }
  ended(how == BoardCallEnd::How::kCameBack ? "the caller came back"
                                            : "the board closed the connection");
  Tell(session, how == BoardCallEnd::How::kCameBack ? "Back in DIALDEX."
                                                    : "The board closed the connection.");
  return {how, {}};
}

}  // namespace dex
