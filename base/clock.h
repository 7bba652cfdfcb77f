// The one monotonic clock of both programs: elapsed time that a change of the wall clock or of
// daylight saving neither stops nor stretches. Every reading is async-signal-safe
// (clock_gettime), so the way out of a signal handler may time its last writes with it.
#pragma once

#include <cstdint>

namespace dex {

// Nanoseconds since an arbitrary fixed point (for measuring; compare differences only).
int64_t MonotonicNowNanos();

// Milliseconds since the same point.
inline int64_t MonotonicNowMillis() {
  return MonotonicNowNanos() / 1000000;
}

// The same milliseconds to the kernel's tick (a few milliseconds), a fifth of the cost of a
// precise reading: for the ages and limits that are looked at very often and need no more.
int64_t MonotonicCoarseMillis();

}  // namespace dex
