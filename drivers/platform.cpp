/*
 * Keeps the one process-wide platform pointer, not owned here, and aborts with a message when it
 * is used before being installed.
 */
#include "drivers/platform.h"

#include <cstdio>
#include <cstdlib>

namespace dex {

namespace {
Platform* installed = nullptr;
}

void InstallPlatform(Platform* platform) { installed = platform; }

Platform& GetPlatform() {
  if (installed == nullptr) {
    std::fputs("dialdex: no platform installed\n", stderr);
    std::abort();
  }
  return *installed;
}

}  // namespace dex
