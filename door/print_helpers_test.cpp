#include <string>

#include <gtest/gtest.h>

#include "door/print_helpers.h"
#include "tests/support/main_menu_fixture.h"

namespace dex::testing {
namespace {

TEST_F(MainMenuTest, PromptAndCentringRules) {
  Door.BeepersOn = 1;
  PromptCentered("ABC");
  Door.BeepersOn = 0;
  PromptCentered("ABCD");
  PrintCentered(std::string(81, 'X'));  // wider than the screen: no spaces in front
  EXPECT_EQ(TakeReceived(),
            screens::Sp(38) + "ABC\a" + screens::Sp(38) + "ABCD" + std::string(81, 'X') + "\r\n");
}

}  // namespace
}  // namespace dex::testing
