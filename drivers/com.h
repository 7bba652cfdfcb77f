// The serial driver: one line behind the classic COM operations, with the 1200-entry receive
// ring. A SerialPort is an object: the caller's line is one, and a second can be open beside it.
// The ring is filled on the calling thread: every operation first drains what the line device
// has (without blocking) along the input path
//   line device -> telnet layer -> caller's input -> receive ring -> ComReadByte (and GetKey),
// where the telnet layer (drivers/telnet.h) runs on a caller's raw socket only, and the caller's
// input (drivers/caller_input.h) makes one Enter of CR LF or CR NUL, CP437 of a UTF-8 caller's
// characters and one key of each cursor or editing key's escape sequence. ComSendString sends
// bytes as they are: the output sink (drivers/output_sink.h) translates and escapes what the
// door sends before it comes here.
//
// A send or receive that finds the carrier gone does not end anything here: it returns false
// (or -1) and CarrierLost() stays true from then on; the kit above decides what a lost caller
// means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/caller_charset.h"
#include "drivers/caller_input.h"
#include "drivers/receive_ring.h"

namespace dex {

class LineDevice;
class Platform;
class TelnetLayer;

class SerialPort {
 public:
  // The platform opens the devices and gives the clock and the hang-up signal.
  explicit SerialPort(Platform& platform);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM(port + 1); irq and base are accepted for the classic signature and otherwise
  // unused: the device comes from DIALDEX_COMn. Throws dex::Error (kErrDeviceUnavailable) for a
  // port outside 0-3 or one no device stands for (Platform::OpenLine says what the message
  // holds).
  void ComOpen(int port, long baud, int irq, int base);
  // ComOpen for a line named outright instead of a port's DIALDEX_COMn ("stdio", "fd:N",
  // "tcp:HOST:PORT" or a device path: DIALDEX_LINE, or a DOOR32.SYS handle as "fd:N"); `source`
  // names where it came from. Throws dex::Error as Platform::OpenNamedLine does.
  void ComOpenNamed(const std::string& name, const char* source, long baud);
  // Takes a device opened elsewhere as this port's line.
  void Attach(std::unique_ptr<LineDevice> device, long baud);
  // Programs the frame and the open speed. Throws dex::Error: kErrIllegalFunction for a bad
  // argument or a speed the device does not take, kErrDeviceUnavailable when no line is open.
  void ComSetLine(int parity, int dataBits);
  void ComClose();
  // One WriteAll of the device per call; the real lines gather such writes (ComFlush). False
  // when the carrier is gone (nothing is sent then). Nothing happens while no line is open.
  bool ComSendString(std::string_view bytes);
  // Sends what the device holds back to gather larger writes (the real lines do); the kit calls
  // it before every wait, so the caller has seen everything before the door waits. False when
  // the send found the carrier gone.
  bool ComFlush();
  // Bytes sent that have not left the line yet (LineDevice::UnsentBytes); 0 while none is open.
  long ComUnsentBytes();
  int ComInputEmpty();  // 1 when nothing is waiting
  // The oldest key: a byte 0-255, or a caller key code (drivers/keys.h); -1 when none waits, and
  // when the carrier is gone (CarrierLost() then says so).
  int ComReadByte();
  int ComPeekByte();  // oldest key unread, left in the ring, or -1 when none waits

  // A send, a flush or a read found the carrier gone (and it stays gone).
  bool CarrierLost() const { return lost_; }
  // Drains the device and reports whether the carrier is still there (true when not open). The
  // kit's waits call it so that a caller who hangs up while the door waits is noticed.
  bool ComCarrierPresent();
  // The character set of the terminal on the open line (CP437 while none is open).
  CallerCharset ComCharset() const;
  // Telnet's escaping for the open line: `data` with every 255 doubled appended to `out`, when
  // the telnet layer runs on the line; false (and `out` untouched) when it does not.
  bool ComTelnetEscape(std::string_view data, std::string& out);
  // Milliseconds until a key the caller has begun (a lone Esc in its window, a sequence or a
  // UTF-8 character cut short) is taken as it stands; -1 while none is. A wait ends by then.
  int ComMillisUntilKeyDue();
  // For output that the first byte of any key stops: takes a key the caller has begun to send
  // and returns its first byte (27 for an Esc or an escape sequence), or 0 when none is
  // arriving. The key then does nothing else: the rest of its bytes are dropped as they come.
  int ComTakeArrivingKey();
  // Whether a key has begun to arrive, as the last drain of the line left it (nothing is read).
  bool ComKeyArriving() const;

  // The moment past which no send waits for a line that takes nothing (LineDevice's
  // SetSendDeadline); kept for a line opened later too.
  void SetSendDeadline(int64_t millis);

  // ---- the caller's bytes as typed, for a board the caller is connected to ----

  // While raw, what the caller sends goes past the caller's input (no Enter folding, no UTF-8,
  // no key decoding) into a buffer of its own, after the telnet layer only: escape sequences
  // reach a board whole. Leaving raw forgets a key half decoded before.
  void ComSetRawInput(bool raw);
  // The caller's bytes as typed since the last call (drained first); empty when none came.
  std::string ComTakeRawInput();
  bool ComRawInputWaiting() const { return !rawInput_.empty(); }
  bool ComRawInput() const { return raw_; }

  // The open device (for the platform's wait), or null.
  LineDevice* ComDevice();
  bool ComIsOpen() const { return open_; }

 private:
  void WriteRaw(std::string_view bytes);
  void Receive(const unsigned char* bytes, long count, int64_t now);
  void Drain();
  bool CarrierGone();
  bool CarrierCheck();

  Platform& platform_;
  std::unique_ptr<LineDevice> device_;
  bool open_ = false;
  long baud_ = 0;
  std::unique_ptr<TelnetLayer> telnet_;  // on a caller's raw socket only
  CallerInput input_;
  ReceiveRing ring_;
  bool hungUp_ = false;  // the device reported the peer gone
  bool lost_ = false;    // a send or receive found the carrier gone
  int64_t sendDeadline_ = -1;
  bool raw_ = false;      // ComSetRawInput
  std::string rawInput_;  // the caller's bytes while raw
};

}  // namespace dex
