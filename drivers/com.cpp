#include "drivers/com.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/caller_input.h"
#include "drivers/keyboard.h"
#include "drivers/platform.h"
#include "drivers/telnet.h"

namespace dex {

namespace {

// All driver state, one instance per process (the classic driver's static data).
struct Driver {
  std::unique_ptr<LineDevice> device;
  bool open = false;
  long baud = 0;
  std::unique_ptr<TelnetLayer> telnet;  // on a caller's raw socket only
  CallerInput input;
  ReceiveRing ring;
  bool hungUp = false;  // the device reported the peer gone
  bool inCarrierLoss = false;
  CarrierLostHandler lostHandler = nullptr;
};

Driver driver;

// The bytes as they go on the line, without the transmit waits of the classic driver: a device
// that makes no progress counts as carrier lost at the next check.
void WriteRaw(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!driver.device->WriteAll(reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size())) {
    driver.hungUp = true;
  }
}

void StoreKeys(const std::vector<int>& keys) {
  for (int key : keys)
    driver.ring.Store(key);
}

// The caller's bytes from the device on their way to the ring:
//   telnet layer (raw sockets only) -> caller's input (Enter, UTF-8, key sequences) -> ring.
void Receive(const unsigned char* bytes, long count, int64_t now) {
  std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  std::string fromTelnet;
  if (driver.telnet != nullptr) {
    std::string replies;
    driver.telnet->Receive(data, fromTelnet, replies);
    WriteRaw(replies);
    data = fromTelnet;
  }
  std::vector<int> keys;
  driver.input.Receive(data, now, keys);
  StoreKeys(keys);
}

// Stands for the receive interrupt: moves whatever the device holds into the ring.
void Drain() {
  if (!driver.open || driver.hungUp) return;
  std::array<unsigned char, 512> buffer;
  // The clock is read only when the time is needed, bytes came or a key is arriving: the kit
  // polls once a record in a scan, and most polls find nothing.
  std::optional<int64_t> now;
  auto clock = [&now] {
    if (!now) now = GetPlatform().MonotonicMillis();
    return *now;
  };
  // Bounded, so a line that never stops delivering cannot keep the door here; the ring keeps
  // only the newest 1199 keys anyway.
  for (int chunk = 0; chunk < 64; ++chunk) {
    long n = driver.device->ReadAvailable(buffer.data(), buffer.size());
    if (n < 0) {
      driver.hungUp = true;
      return;
    }
    if (n == 0) break;
    Receive(buffer.data(), n, clock());
  }
  // A lone Esc whose window is over is Esc now (what has just arrived was read first).
  if (driver.input.Pending()) {
    std::vector<int> keys;
    driver.input.Expire(clock(), keys);
    StoreKeys(keys);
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

int Attach(std::unique_ptr<LineDevice> device, long baud) {
  if (device == nullptr) return 1;
  driver.device = std::move(device);
  driver.open = true;
  driver.baud = baud;
  driver.ring.Clear();
  driver.input.Reset();
  driver.input.SetCharset(driver.device->Charset());
  driver.hungUp = false;
  driver.telnet.reset();
  if (driver.device->Telnet()) {
    // Before the first screen: a plain telnet client leaves line mode and its local echo.
    driver.telnet = std::make_unique<TelnetLayer>();
    WriteRaw(driver.telnet->Offers());
  }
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
  driver.telnet.reset();
}

void ComFlush() {
  if (!driver.open || driver.hungUp) return;
  if (!driver.device->Flush()) {
    driver.hungUp = true;
    CarrierCheck();
  }
}

void ComSendString(std::string_view bytes) {
  if (!driver.open) return;
  Drain();
  if (!CarrierCheck()) return;
  if (bytes.empty()) return;
  WriteRaw(bytes);
  if (driver.hungUp) CarrierCheck();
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

CallerCharset ComCharset() {
  return driver.open ? driver.input.charset() : CallerCharset::kCp437;
}

bool ComTelnetEscape(std::string_view data, std::string& out) {
  if (!driver.open || driver.telnet == nullptr) return false;
  driver.telnet->Send(data, out);
  return true;
}

int ComMillisUntilKeyDue() {
  if (!driver.open) return -1;
  int64_t left = driver.input.MillisUntilExpiry(GetPlatform().MonotonicMillis());
  return left < 0 ? -1 : static_cast<int>(std::min<int64_t>(left, kCallerKeyWindowMillis));
}

int ComTakeArrivingKey() {
  if (!driver.open) return 0;
  Drain();
  return driver.input.TakeArrivingKey();
}

bool ComKeyArriving() {
  return driver.open && driver.input.KeyArriving();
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
