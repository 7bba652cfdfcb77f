/*
 * Reads one of the system's two monotonic clocks and folds its seconds and nanoseconds into a
 * single 64-bit count, cut to milliseconds for the coarse reading.
 */
#include "base/clock.h"

#include <time.h>

namespace dex {

namespace {

int64_t Nanos(const timespec& ts) {
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

int64_t MonotonicNowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos(ts);
}

int64_t MonotonicCoarseMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return Nanos(ts) / 1000000;
}

}  // namespace dex
