#include <string>

#include <gtest/gtest.h>

#include "door/print_helpers.h"
#include "tests/support/main_menu_fixture.h"

namespace dex::testing {
namespace {

TEST_F(MainMenuTest, PromptAndCentringRules) {
  io.BeepersOn = 1;
  io.PromptCentered("ABC");
  io.BeepersOn = 0;
  io.PromptCentered("ABCD");
  io.PrintCentered(std::string(81, 'X'));  // wider than the screen: no spaces in front
  EXPECT_EQ(TakeReceived(),
            screens::Sp(38) + "ABC\a" + screens::Sp(38) + "ABCD" + std::string(81, 'X') + "\r\n");
}

}  // namespace
}  // namespace dex::testing
