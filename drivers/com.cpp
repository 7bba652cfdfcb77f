#include "drivers/com.h"

#include <array>
#include <memory>

#include "drivers/keyboard.h"
#include "drivers/platform.h"

namespace dex {

namespace {

// Telnet clients send CR LF or CR NUL for Enter: the byte after a CR is dropped when it is a
// LF or a NUL, so the door sees the CR alone.
class EnterMend {
 public:
  bool Drops(unsigned char byte) {
    if (lastWasCr_ && (byte == '\n' || byte == 0)) {
      lastWasCr_ = false;
      return true;
    }
    lastWasCr_ = byte == '\r';
    return false;
  }

 private:
  bool lastWasCr_ = false;  // kept across reads
};

// All driver state, one instance per process (the classic driver's static data).
struct Driver {
  std::unique_ptr<LineDevice> device;
  bool open = false;
  long baud = 0;
  EnterMend enterMend;
  ReceiveRing ring;
  bool hungUp = false;  // the device reported the peer gone
  bool inCarrierLoss = false;
  CarrierLostHandler lostHandler = nullptr;
};

Driver driver;

// The caller's bytes from the device on their way to the ring. The telnet layer and the
// caller's key decoder, when they come, sit in front of the Enter mend.
void Receive(const unsigned char* bytes, long count) {
  for (long i = 0; i < count; ++i) {
    if (!driver.enterMend.Drops(bytes[i])) driver.ring.Store(bytes[i]);
  }
}

// Stands for the receive interrupt: moves whatever the device holds into the ring.
void Drain() {
  if (!driver.open || driver.hungUp) return;
  std::array<unsigned char, 512> buffer;
  // Bounded, so a line that never stops delivering cannot keep the door here; the ring keeps
  // only the newest 1199 bytes anyway.
  for (int chunk = 0; chunk < 64; ++chunk) {
    long n = driver.device->ReadAvailable(buffer.data(), buffer.size());
    if (n < 0) {
      driver.hungUp = true;
      return;
    }
    if (n == 0) return;
    Receive(buffer.data(), n);
  }
}

bool CarrierGone() {
  return driver.hungUp || !driver.device->CarrierPresent() || GetPlatform().HangupSignalled();
}

[[noreturn]] void CarrierLost() {
  struct Running {
    Running() { driver.inCarrierLoss = true; }
    ~Running() { driver.inCarrierLoss = false; }
  } running;
  if (driver.lostHandler != nullptr) driver.lostHandler();
  // The handler must not return; end the program if it does (or if none was registered).
  EndProgram(1);
}

// The check every send and receive makes. Returns false while the loss handler is already
// running (a send from inside it does nothing rather than recursing).
bool CarrierCheck() {
  if (driver.inCarrierLoss) return false;
  if (CarrierGone()) CarrierLost();
  return true;
}

}  // namespace

namespace {

int Attach(std::unique_ptr<LineDevice> device, long baud) {
  if (device == nullptr) return 1;
  driver.device = std::move(device);
  driver.open = true;
  driver.baud = baud;
  driver.ring.Clear();
  driver.enterMend = EnterMend{};
  driver.hungUp = false;
  return 0;
}

}  // namespace

int ComOpen(int port, long baud, int /*irq*/, int /*base*/) {
  if (port < 0 || port > 3) return 1;
  return Attach(GetPlatform().OpenLine(port), baud);
}

int ComOpenNamed(const std::string& name, const char* source, long baud) {
  return Attach(GetPlatform().OpenNamedLine(name, source), baud);
}

std::string ComOpenFailure() {
  return GetPlatform().LineFailure();
}

int ComSetLine(int parity, int dataBits) {
  if (parity < 0 || parity > 1 || dataBits > 8 || dataBits < 5) return 2;
  if (!driver.open) return 1;
  // The frame is always the 8N1 of today's lines; the device takes or refuses the speed.
  if (!driver.device->SetSpeed(driver.baud)) return 2;
  return 0;
}

void ComClose() {
  if (!driver.open) return;
  // What the device holds back still goes out: the goodbye reaches the caller.
  if (!driver.hungUp) driver.device->Flush();
  driver.open = false;
  driver.device.reset();
}

void ComFlush() {
  if (!driver.open || driver.hungUp) return;
  if (!driver.device->Flush()) {
    driver.hungUp = true;
    CarrierCheck();
  }
}

void ComSendByte(unsigned char byte) {
  if (!driver.open) return;
  Drain();
  if (!CarrierCheck()) return;
  if (!driver.device->WriteAll(&byte, 1)) {
    driver.hungUp = true;
    CarrierCheck();
  }
}

void ComSendString(std::string_view bytes) {
  if (!driver.open) return;
  Drain();
  if (!CarrierCheck()) return;
  if (bytes.empty()) return;
  if (!driver.device->WriteAll(reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size())) {
    driver.hungUp = true;
    CarrierCheck();
  }
}

int ComInputEmpty() {
  Drain();
  return driver.ring.Empty() ? 1 : 0;
}

int ComReadByte() {
  if (!driver.open) return -1;
  Drain();
  if (!CarrierCheck()) return -1;
  return driver.ring.Take();
}

int ComPeekInput() {
  int key = KeyPeek();
  if (key != 0) return key & 0xFF;
  Drain();
  return driver.ring.Empty() ? 0 : driver.ring.Peek();
}

int ComPeekByte() {
  if (!driver.open) return -1;
  Drain();
  return driver.ring.Peek();
}

void ComSetCarrierLostHandler(CarrierLostHandler handler) {
  driver.lostHandler = handler;
}

bool ComCarrierPresent() {
  if (!driver.open) return true;
  Drain();
  return !CarrierGone();
}

LineDevice* ComDevice() {
  return driver.open ? driver.device.get() : nullptr;
}

bool ComIsOpen() {
  return driver.open;
}

void ComReset() {
  driver = Driver{};
}

}  // namespace dex
