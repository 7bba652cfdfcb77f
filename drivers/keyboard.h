// The local keyboard primitives over the platform's BIOS key words (scan code * 256 + character
// code). Only the sysop's keyboard comes here; the caller's bytes never do.
#pragma once

namespace dex {

class Platform;

class LocalKeyboard {
 public:
  explicit LocalKeyboard(Platform& platform) : platform_(platform) {}

  // A character 1-255, or 256 + scan code for an extended key. It does not wait: 0 when no key
  // is waiting (the kit calls it only after KeyPeek found one).
  int KeyRead();
  // 0 when no key is waiting, else scan * 256 + character code, left waiting.
  int KeyPeek();

 private:
  Platform& platform_;
};

}  // namespace dex
