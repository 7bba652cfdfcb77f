// The serial driver: the caller's line behind the classic COM operations, with the 1200-byte
// receive ring. The ring is filled on the calling thread: every operation first drains what the
// line device has (without blocking) along the input path
//   line device -> Enter mend -> receive ring -> ComReadByte (and the kit's GetKey),
// where the Enter mend drops a LF or NUL right after a CR, since telnet clients send CR LF or
// CR NUL for Enter.
#pragma once

#include <string>
#include <string_view>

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
void ComSendByte(unsigned char byte);
void ComSendString(std::string_view bytes);  // one device write per call
// Sends what the device holds back to gather larger writes (the real lines do); the kit calls
// it before every wait, so the caller has seen everything before the door waits. A failed
// send is carrier loss, as at any send.
void ComFlush();
int ComInputEmpty();  // 1 when nothing is waiting
int ComReadByte();    // oldest byte 0-255, or -1
int ComPeekInput();   // local key's character code, else oldest byte unread, else 0
int ComPeekByte();    // oldest caller byte unread, left in the ring, or -1 when none waits

// Called when the carrier is found missing at a send or a receive; must not return.
using CarrierLostHandler = void (*)();
void ComSetCarrierLostHandler(CarrierLostHandler handler);

// Drains the device and reports whether the carrier is still there (true when not open).
// The kit's waits call it so that a caller who hangs up while the door waits is noticed.
bool ComCarrierPresent();
// The open device (for the platform's wait), or null.
LineDevice* ComDevice();
bool ComIsOpen();

// Tests: forget everything (closes without touching the device's state beyond dropping it).
void ComReset();

}  // namespace dex
