/*
 * Turns the platform's waiting key word into the kit's code.
 */
#include "drivers/keyboard.h"

#include "drivers/platform.h"

namespace dex {

int KeyRead() {
  Platform& platform = GetPlatform();
  if (platform.KeyboardPeek() == 0) return 0;
  int word = platform.KeyboardRead() & 0xFFFF;
  if (word == 0) return 0;
  int ch = word & 0xFF;
  // 0x3F00 has character 0: 256 + 63 = 319.
  return ch != 0 ? ch : 256 + (word >> 8);
}

int KeyPeek() {
  return GetPlatform().KeyboardPeek() & 0xFFFF;
}

}  // namespace dex
