/*
 * Queues BIOS key words on a fake platform and checks that a peek leaves the word waiting while a
 * read takes it as a key code.
 */
#include "drivers/keyboard.h"

#include <gtest/gtest.h>

#include "drivers/keys.h"
#include "tests/support/fake_platform.h"

namespace dex {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  // Declared before keyboard, which keeps a reference to it.
  dex::testing::FakePlatform fake;
  LocalKeyboard keyboard{fake};
};

TEST_F(KeyboardTest, KeyReadAndPeek) {
  struct Case {
    int biosWord;
    int key;
  };
  // A nonzero low byte wins over the scan code: 0x1E61 is 0x61, while 0x6700 is 256 + 0x67 = 359.
  const Case cases[] = {
      {BiosWordOfExtended(kKeyF5), 319},
      {0x3F00, kKeyF5},
      {0x1C0D, 13},
      {BiosWordOfChar(13), 13},
      {0x011B, 27},
      {0x4400, kKeyF10},
      {0x6700, kKeyCtrlF10},
      {0x4800, kKeyUp},
      {0x1E61, 'a'},
      {0x00E0, 0xE0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyboard.KeyPeek(), 0);
    EXPECT_EQ(keyboard.KeyRead(), 0);  // nothing waits: no blocking, no key
    fake.SysopPresses(c.biosWord);
    EXPECT_EQ(keyboard.KeyPeek(), c.biosWord);
    EXPECT_EQ(keyboard.KeyPeek(), c.biosWord);  // still waiting
    EXPECT_EQ(keyboard.KeyRead(), c.key) << std::hex << c.biosWord;
  }
  EXPECT_EQ(keyboard.KeyPeek(), 0x0000);
  // Two waiting keys come out in the order pressed.
  fake.SysopPresses(BiosWordOfExtended(kKeyF5));
  fake.SysopPresses(BiosWordOfChar('y'));
  EXPECT_EQ(keyboard.KeyPeek(), 0x3F00);
  EXPECT_EQ(keyboard.KeyRead(), 319);
  EXPECT_EQ(keyboard.KeyRead(), 'y');
}

}  // namespace
}  // namespace dex
