// The last stage of the caller's output: bytes gathered into large writes. A line device in front
// of the real one; everything the serial driver sends passes through it in order, so nothing
// can overtake what waits here.
//
// A write of its own costs a system call, so the door's many small sends (a record, a progress
// dot, a status line) are gathered and written together:
//   - when the gathered bytes reach the line's capacity (below);
//   - when the oldest of them has waited kMaxAgeMillis on the platform's coarse clock (looked at
//     by every send and every look for input, so output that runs on without a wait still
//     leaves every few milliseconds);
//   - when the serial driver flushes before a wait, a shell or the end of the session.
// The capacity follows the line: it doubles up to the line's most while writes are taken at once
// (kMaxBytes for a socket or a pipe, which take large writes fastest; kTerminalMaxBytes for a
// terminal, a pty among them, whose tty layer takes 2 KB a write: more is split there, and
// runs slower than writes of that size), and
// shrinks to what the line sends in kTargetMillis when they are not. So on a line slower than
// the door (a modem, a slow link) no more waits here than the line sends in a few milliseconds,
// and a caller's key stops the output as soon as before; below kMinBytes it writes each send
// through at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/platform.h"

namespace dex {

class GatheringLine : public LineDevice {
 public:
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr std::size_t kTerminalMaxBytes = 2 * 1024;
  static constexpr std::size_t kStartBytes = 1024;
  static constexpr std::size_t kMinBytes = 256;
  static constexpr int64_t kMaxAgeMillis = 2;
  static constexpr int64_t kTargetMillis = 2;

  // `clock` is the platform whose clocks time the gathered bytes.
  GatheringLine(std::unique_ptr<LineDevice> line, Platform& clock);
  ~GatheringLine() override = default;

  bool SetSpeed(long baud) override { return line_->SetSpeed(baud); }
  long ReadAvailable(unsigned char* buf, std::size_t max) override;
  bool WriteAll(const unsigned char* data, std::size_t size) override;
  bool CarrierPresent() override { return line_->CarrierPresent(); }
  int PollDescriptor() const override { return line_->PollDescriptor(); }
  void AfterWait() override { line_->AfterWait(); }
  bool Flush() override;
  long UnsentBytes() override { return static_cast<long>(gathered_.size()) + line_->UnsentBytes(); }
  void SetSendDeadline(int64_t millis) override { line_->SetSendDeadline(millis); }
  int CarrierLookMillis() const override { return line_->CarrierLookMillis(); }
  bool Telnet() const override { return line_->Telnet(); }
  CallerCharset Charset() const override { return line_->Charset(); }
  bool WritesToTerminal() const override { return line_->WritesToTerminal(); }

  // How many bytes are gathered before a write, now (0: each send is written through).
  std::size_t capacity() const { return capacity_; }

 private:
  bool FlushIfDue();
  // Writes through to the line and adjusts the capacity to how long the line took.
  bool Send(const unsigned char* data, std::size_t size);

  std::unique_ptr<LineDevice> line_;
  Platform& clock_;
  std::vector<unsigned char> gathered_;
  int64_t oldestAt_ = 0;        // when the first of the gathered bytes came
  const std::size_t maxBytes_;  // kMaxBytes, or kTerminalMaxBytes for a terminal
  std::size_t capacity_ = kStartBytes;
  bool failed_ = false;  // a write failed: the carrier is gone, nothing more is gathered
};

// The line wrapped in a GatheringLine (null stays null).
std::unique_ptr<LineDevice> GatherWrites(std::unique_ptr<LineDevice> line, Platform& clock);

}  // namespace dex
