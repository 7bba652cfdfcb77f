/*
 * Turns the platform's key words into the kit's key codes.
 */
#include "drivers/keyboard.h"

#include "drivers/platform.h"

namespace dex {

int LocalKeyboard::KeyRead() {
  if (platform_.KeyboardPeek() == 0) return 0;
  int word = platform_.KeyboardRead() & 0xFFFF;
  if (word == 0) return 0;
  int ch = word & 0xFF;
  // 0x3F00 gives 256 + 63 = 319; 0x1C0D gives 13.
  return ch != 0 ? ch : 256 + (word >> 8);
}

int LocalKeyboard::KeyPeek() {
  return platform_.KeyboardPeek() & 0xFFFF;
}

}  // namespace dex
