// The serial driver: the caller's line behind the classic COM operations, with the 1200-entry
// receive ring. The ring is filled on the calling thread: every operation first drains what the
// line device has (without blocking) along the input path
//   line device -> telnet layer -> caller's input -> receive ring -> ComReadByte (and GetKey),
// where the telnet layer (drivers/telnet.h) runs on a caller's raw socket only, and the caller's
// input (drivers/caller_input.h) makes one Enter of CR LF or CR NUL, CP437 of a UTF-8 caller's
// characters and one key of each cursor or editing key's escape sequence. ComSendString sends
// bytes as they are: the output sink (drivers/output_sink.h) translates and escapes what the
// door sends before it comes here.
#pragma once

#include <string>
#include <string_view>

#include "drivers/caller_charset.h"
#include "drivers/receive_ring.h"

namespace dex {

class LineDevice;

// 0 success; 1 failure (port outside 0-3, or no device stands for the port). irq and base are
// accepted for the classic signature and otherwise unused: the device comes from DIALDEX_COMn.
int ComOpen(int port, long baud, int irq, int base);
// ComOpen for a line named outright instead of a port's DIALDEX_COMn ("stdio", "fd:N",
// "tcp:HOST:PORT" or a device path: DIALDEX_LINE, or a DOOR32.SYS handle as "fd:N"); `source`
// names where it came from. 0 success; 1 failure.
int ComOpenNamed(const std::string& name, const char* source, long baud);
// Why the last ComOpen or ComOpenNamed failed ("tcp:HOST:PORT (DIALDEX_LINE): Connection
// refused"), when the platform can say (named lines, tcp: lines); else empty.
std::string ComOpenFailure();
// 0 success; 1 no device; 2 bad argument or a speed the device does not take.
int ComSetLine(int parity, int dataBits);
void ComClose();
// One WriteAll of the device per call; the real lines gather such writes (ComFlush).
void ComSendString(std::string_view bytes);
// Sends what the device holds back to gather larger writes (the real lines do); the kit calls
// it before every wait, so the caller has seen everything before the door waits. A failed
// send is carrier loss, as at any send.
void ComFlush();
int ComInputEmpty();  // 1 when nothing is waiting
// The oldest key: a byte 0-255, or a caller key code (drivers/keys.h); -1 none.
int ComReadByte();
int ComPeekInput();  // local key's character code, else the oldest key unread, else 0
int ComPeekByte();   // oldest caller key unread, left in the ring, or -1 when none waits

// Called when the carrier is found missing at a send or a receive; must not return.
using CarrierLostHandler = void (*)();
void ComSetCarrierLostHandler(CarrierLostHandler handler);

// Drains the device and reports whether the carrier is still there (true when not open).
// The kit's waits call it so that a caller who hangs up while the door waits is noticed.
bool ComCarrierPresent();
// The character set of the caller's terminal on the open line (CP437 while none is open).
CallerCharset ComCharset();
// Telnet's escaping for the open line: `data` with every 255 doubled appended to `out`, when the
// telnet layer runs on the line; false (and `out` untouched) when it does not.
bool ComTelnetEscape(std::string_view data, std::string& out);
// Milliseconds until a key the caller has begun (a lone Esc in its window, a sequence or a UTF-8
// character cut short) is taken as it stands; -1 while none is. A wait for input ends by then.
int ComMillisUntilKeyDue();
// For output that the first byte of any key stops: takes a key the caller has begun to send and
// returns its first byte (27 for an Esc or an escape sequence), or 0 when none is arriving. The
// key then does nothing else: the rest of its bytes are dropped as they come.
int ComTakeArrivingKey();
// Whether a key has begun to arrive, as the last drain of the line left it (nothing is read).
bool ComKeyArriving();

// The open device (for the platform's wait), or null.
LineDevice* ComDevice();
bool ComIsOpen();

// Tests: forget everything (closes without touching the device's state beyond dropping it).
void ComReset();

}  // namespace dex
