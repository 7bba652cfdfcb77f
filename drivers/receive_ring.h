// The serial driver's receive ring: the caller's bytes wait here until the door reads them.
#pragma once

#include <array>

namespace dex {

inline constexpr int kRingSize = 1200;  // holds 1199 unread bytes at most; the oldest is dropped

// head == tail is empty. A byte stored while 1199 wait pushes out the oldest, so the newest are
// kept. One thread fills and drains it (the driver fills it at each of its calls).
class ReceiveRing {
 public:
  bool Empty() const { return head_ == tail_; }
  void Store(unsigned char byte) {
    bytes_[head_] = byte;
    head_ = Next(head_);
    if (head_ == tail_) tail_ = Next(tail_);  // full: the oldest is lost
  }
  // The oldest byte (0-255) without removing it, or -1 when empty.
  int Peek() const { return Empty() ? -1 : bytes_[tail_]; }
  // The oldest byte removed, or -1 when empty.
  int Take() {
    if (Empty()) return -1;
    int byte = bytes_[tail_];
    tail_ = Next(tail_);
    return byte;
  }
  void Clear() { head_ = tail_ = 0; }

 private:
  static int Next(int index) { return (index + 1) % kRingSize; }
  std::array<unsigned char, kRingSize> bytes_{};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace dex
