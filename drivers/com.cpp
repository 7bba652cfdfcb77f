#include "drivers/com.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/error.h"
#include "drivers/platform.h"
#include "drivers/telnet.h"

namespace dex {

SerialPort::SerialPort(Platform& platform) : platform_(platform) {}

SerialPort::~SerialPort() = default;

// The bytes as they go on the line, without the transmit waits of the classic driver: a device
// that makes no progress counts as carrier lost at the next check.
void SerialPort::WriteRaw(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!device_->WriteAll(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    hungUp_ = true;
  }
}

// The caller's bytes from the device on their way to the ring:
//   telnet layer (raw sockets only) -> caller's input (Enter, UTF-8, key sequences) -> ring.
void SerialPort::Receive(const unsigned char* bytes, long count, int64_t now) {
  std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  std::string fromTelnet;
  if (telnet_ != nullptr) {
    std::string replies;
    telnet_->Receive(data, fromTelnet, replies);
    WriteRaw(replies);
    data = fromTelnet;
  }
  if (raw_) {
    // A buffer of its own, bounded as the ring is: a caller who floods a board loses the oldest.
    constexpr std::size_t kMostRaw = 64 * 1024;
    rawInput_.append(data);
    if (rawInput_.size() > kMostRaw) rawInput_.erase(0, rawInput_.size() - kMostRaw);
    return;
  }
  std::vector<int> keys;
  input_.Receive(data, now, keys);
  for (int key : keys)
    ring_.Store(key);
}

// Stands for the receive interrupt: moves whatever the device holds into the ring.
void SerialPort::Drain() {
  if (!open_ || hungUp_) return;
  std::array<unsigned char, 512> buffer;
  // The clock is read only when the time is needed, bytes came or a key is arriving: the kit
  // polls once a record in a scan, and most polls find nothing.
  std::optional<int64_t> now;
  auto clock = [&] {
    if (!now) now = platform_.MonotonicMillis();
    return *now;
  };
  // Bounded, so a line that never stops delivering cannot keep the door here; the ring keeps
  // only the newest 1199 keys anyway.
  for (int chunk = 0; chunk < 64; ++chunk) {
    long n = device_->ReadAvailable(buffer.data(), buffer.size());
    if (n < 0) {
      hungUp_ = true;
      return;
    }
    if (n == 0) break;
    Receive(buffer.data(), n, clock());
  }
  // A lone Esc whose window is over is Esc now (what has just arrived was read first).
  if (!raw_ && input_.Pending()) {
    std::vector<int> keys;
    input_.Expire(clock(), keys);
    for (int key : keys)
      ring_.Store(key);
  }
}

bool SerialPort::CarrierGone() {
  return hungUp_ || !device_->CarrierPresent() || platform_.HangupSignalled();
}

// The check every send and receive makes: false once the carrier is gone.
bool SerialPort::CarrierCheck() {
  if (!lost_ && CarrierGone()) lost_ = true;
  return !lost_;
}

void SerialPort::Attach(std::unique_ptr<LineDevice> device, long baud) {
  if (device == nullptr) throw Error(kErrDeviceUnavailable, "");
  device_ = std::move(device);
  open_ = true;
  baud_ = baud;
  ring_.Clear();
  input_.Reset();
  input_.SetCharset(device_->Charset());
  hungUp_ = false;
  lost_ = false;
  device_->SetSendDeadline(sendDeadline_);
  telnet_.reset();
  if (device_->Telnet()) {
    // Before the first screen: a plain telnet client leaves line mode and its local echo.
    telnet_ = std::make_unique<TelnetLayer>();
    WriteRaw(telnet_->Offers());
  }
}

void SerialPort::ComOpen(int port, long baud, int /*irq*/, int /*base*/) {
  if (port < 0 || port > 3) throw Error(kErrDeviceUnavailable, "");
  Attach(platform_.OpenLine(port), baud);
}

void SerialPort::ComOpenNamed(const std::string& name, const char* source, long baud) {
  Attach(platform_.OpenNamedLine(name, source), baud);
}

void SerialPort::ComSetLine(int parity, int dataBits) {
  if (parity < 0 || parity > 1 || dataBits > 8 || dataBits < 5) {
    throw Error(kErrIllegalFunction, "parity " + std::to_string(parity) + ", " +
                                         std::to_string(dataBits) + " data bits");
  }
  if (!open_) throw Error(kErrDeviceUnavailable, "");
  // The frame is always the 8N1 of today's lines; the device takes or refuses the speed.
  if (!device_->SetSpeed(baud_)) {
    throw Error(kErrIllegalFunction, std::to_string(baud_) + " bps is not a speed of the line");
  }
}

void SerialPort::ComClose() {
  if (!open_) return;
  // What the device holds back still goes out: the goodbye reaches the caller.
  if (!hungUp_) device_->Flush();
  open_ = false;
  device_.reset();
  telnet_.reset();
}

bool SerialPort::ComFlush() {
  // A line already hung up has nothing to flush; the next send or wait finds it gone.
  if (!open_ || hungUp_) return true;
  if (!device_->Flush()) {
    hungUp_ = true;
    return CarrierCheck();
  }
  return true;
}

long SerialPort::ComUnsentBytes() {
  return open_ && !hungUp_ ? device_->UnsentBytes() : 0;
}

bool SerialPort::ComSendString(std::string_view bytes) {
  if (!open_) return true;
  Drain();
  if (!CarrierCheck()) return false;
  if (bytes.empty()) return true;
  WriteRaw(bytes);
  return !hungUp_ || CarrierCheck();
}

int SerialPort::ComInputEmpty() {
  if (!open_) return 1;
  Drain();
  return ring_.Empty() ? 1 : 0;
}

int SerialPort::ComReadByte() {
  if (!open_) return -1;
  Drain();
  if (!CarrierCheck()) return -1;
  return ring_.Take();
}

int SerialPort::ComPeekByte() {
  if (!open_) return -1;
  Drain();
  return ring_.Peek();
}

bool SerialPort::ComCarrierPresent() {
  if (!open_) return true;
  Drain();
  return !CarrierGone();
}

CallerCharset SerialPort::ComCharset() const {
  return open_ ? input_.charset() : CallerCharset::kCp437;
}

bool SerialPort::ComTelnetEscape(std::string_view data, std::string& out) {
  if (!open_ || telnet_ == nullptr) return false;
  telnet_->Send(data, out);
  return true;
}

int SerialPort::ComMillisUntilKeyDue() {
  if (!open_) return -1;
  int64_t left = input_.MillisUntilExpiry(platform_.MonotonicMillis());
  return left < 0 ? -1 : static_cast<int>(std::min<int64_t>(left, kCallerKeyWindowMillis));
}

int SerialPort::ComTakeArrivingKey() {
  if (!open_) return 0;
  Drain();
  return input_.TakeArrivingKey();
}

bool SerialPort::ComKeyArriving() const {
  return open_ && input_.KeyArriving();
}

void SerialPort::SetSendDeadline(int64_t millis) {
  if (millis == sendDeadline_) return;
  sendDeadline_ = millis;
  if (open_) device_->SetSendDeadline(millis);
}

void SerialPort::ComSetRawInput(bool raw) {
  if (raw == raw_) return;
  Drain();  // what came before belongs to the mode it came in
  raw_ = raw;
  input_.Reset();
  input_.SetCharset(open_ ? device_->Charset() : CallerCharset::kCp437);
  rawInput_.clear();
}

std::string SerialPort::ComTakeRawInput() {
  Drain();
  std::string taken;
  taken.swap(rawInput_);
  return taken;
}

LineDevice* SerialPort::ComDevice() {
  return open_ ? device_.get() : nullptr;
}

}  // namespace dex
