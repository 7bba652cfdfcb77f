// The one monotonic clock of both programs: elapsed time that a change of the wall clock or of
// daylight saving neither stops nor stretches.
#pragma once

#include <cstdint>

namespace dex {

// Nanoseconds since an arbitrary fixed point (for measuring; compare differences only).
int64_t MonotonicNowNanos();

// Milliseconds since the same point.
inline int64_t MonotonicNowMillis() {
  return MonotonicNowNanos() / 1000000;
}

}  // namespace dex
