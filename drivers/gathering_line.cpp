#include "drivers/gathering_line.h"

#include <algorithm>

namespace dex {

GatheringLine::GatheringLine(std::unique_ptr<LineDevice> line, Platform& clock)
    : line_(std::move(line)),
      clock_(clock),
      maxBytes_(line_->WritesToTerminal() ? kTerminalMaxBytes : kMaxBytes) {
  gathered_.reserve(maxBytes_);
}

long GatheringLine::ReadAvailable(unsigned char* buf, std::size_t max) {
  FlushIfDue();
  return line_->ReadAvailable(buf, max);
}

bool GatheringLine::WriteAll(const unsigned char* data, std::size_t size) {
  if (failed_) return false;
  if (gathered_.size() + size > capacity_ && !Flush()) return false;
  // A send too large to gather, or a line that takes no more than a send at a time: it goes as
  // it is, after what waited.
  if (size >= capacity_) return Send(data, size);
  if (gathered_.empty()) oldestAt_ = clock_.CoarseMillis();
  gathered_.insert(gathered_.end(), data, data + size);
  return FlushIfDue();
}

bool GatheringLine::Flush() {
  if (failed_) return false;
  if (gathered_.empty()) return true;
  bool ok = Send(gathered_.data(), gathered_.size());
  gathered_.clear();
  return ok;
}

bool GatheringLine::FlushIfDue() {
  if (gathered_.empty()) return !failed_;
  if (clock_.CoarseMillis() - oldestAt_ < kMaxAgeMillis) return true;
  return Flush();
}

bool GatheringLine::Send(const unsigned char* data, std::size_t size) {
  const int64_t start = clock_.MonotonicMillis();
  if (!line_->WriteAll(data, size)) {
    failed_ = true;
    return false;
  }
  const int64_t took = clock_.MonotonicMillis() - start;
  if (took <= 1) {
    // Taken at once (within the clock's grain): the line keeps up, gather more.
    capacity_ = std::clamp(capacity_ * 2, kStartBytes, maxBytes_);
  } else {
    // The line is the limit: gather no more than it sends in kTargetMillis.
    const auto rate = static_cast<int64_t>(size) * kTargetMillis / took;
    capacity_ = std::min(static_cast<std::size_t>(rate), maxBytes_);
    if (capacity_ < kMinBytes) capacity_ = 0;
  }
  return true;
}

std::unique_ptr<LineDevice> GatherWrites(std::unique_ptr<LineDevice> line, Platform& clock) {
  if (line == nullptr) return nullptr;
  return std::make_unique<GatheringLine>(std::move(line), clock);
}

}  // namespace dex
