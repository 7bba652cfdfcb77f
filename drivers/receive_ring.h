// The serial driver's receive ring: the caller's keys wait here until the door reads them, each a
// byte 0-255 or one of the caller's key codes (drivers/caller_key_decoder.h).
#pragma once

#include <array>
#include <cstdint>

namespace dex {

inline constexpr int kRingSize = 1200;  // holds 1199 unread keys at most; the oldest is dropped

// head == tail is empty. A key stored while 1199 wait pushes out the oldest, so the newest are
// kept. One thread fills and drains it (the driver fills it at each of its calls).
class ReceiveRing {
 public:
  bool Empty() const { return head_ == tail_; }
  void Store(int key) {
    keys_[head_] = static_cast<uint16_t>(key);
    head_ = Next(head_);
    if (head_ == tail_) tail_ = Next(tail_);  // full: the oldest is lost
  }
  // The oldest key without removing it, or -1 when empty.
  int Peek() const { return Empty() ? -1 : keys_[tail_]; }
  // The oldest key removed, or -1 when empty.
  int Take() {
    if (Empty()) return -1;
    int key = keys_[tail_];
    tail_ = Next(tail_);
    return key;
  }
  void Clear() { head_ = tail_ = 0; }

 private:
  static int Next(int index) { return (index + 1) % kRingSize; }
  std::array<uint16_t, kRingSize> keys_{};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace dex
