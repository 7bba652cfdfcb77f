// What the main menu and the start-up send to the caller, built piece by piece from the screen
// rules, and the fixtures of the main-menu, start-up and fatal-error tests.
#pragma once

#include <string>

#include "door/startup.h"
#include "drivers/com.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {

class MainMenuTest : public DoorTest {
 protected:
  std::string C(const std::string& sequence) const { return colour ? sequence : std::string(); }
  std::string Bell() const { return bells ? "\a" : ""; }
  static std::string Spaces(std::size_t n) { return std::string(n, ' '); }
  static std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "\r\n";
    return s;
  }
  static std::string Centred(const std::string& text) {
    return Spaces((80 - text.size()) / 2) + text + "\r\n";
  }
  std::string Clear() const { return colour ? "\x1b[2J" : "\f"; }
  std::string Rule() const { return C(kBrightWhite) + kRuleText + "\r\n"; }
  std::string Pause() const {
    return "\r\n" + C(kBrightBlue) + Spaces(26) + "(Press any Key to Continue)\r\n" + Bell();
  }
  std::string Menu(int records) const {
    return Clear() + C(kBrightGreen) + Centred("DIALDEX MAIN MENU") + Lines(1) + C(kGreen) +
           Centred("(" + std::to_string(records) + " PCBoards are currently in the database)") +
           Rule() + Lines(2) +                                                         //
           C(kBrightRed) + Spaces(5) + "1 - Browse the Database\r\n" + Lines(1) +      //
           C(kBrightYellow) + Spaces(15) + "2 - Search the Database\r\n" + Lines(1) +  //
           C(kBrightRed) + Spaces(25) + "3 - PCBoard Statistics\r\n" + Lines(1) +      //
           C(kBrightYellow) + Spaces(35) + "4 - Toggle Color Mode\r\n" + Lines(1) +    //
           C(kBrightRed) + Spaces(45) + "5 - Toggle Beepers\r\n" + Lines(1) +          //
           C(kBrightBlue) + Spaces(55) + "0 - Exit DIALDEX Door\r\n" + Lines(2) +      //
           Rule() + Lines(1) + C(kBrightCyan) + Spaces(27) + "Please Enter Your Choice: " + Bell();
  }
  std::string Banner() const {
    return Clear() + C(kBrightWhite) + Centred("Dialdex Door: A Database of PCBoards") +
           C(kBrightCyan) + Centred("Version 1.6") + Centred("March 3, 1990") + Lines(2) +
           C(kBrightGreen);
  }
  std::string Survey() const {
    return C(kBrightMagenta) + Spaces(26) + "Intializing " + "........." + " DONE" + "\a";
  }
  std::string ReturnText() const {
    return C(kBrightYellow) + "\r\n\r\nReturning to TEST BOARD.\r\n";
  }

  // Runs the whole door on door.cfg; the exit status.
  int RunDoor() {
    return RunToEnd([] { RunDialdex("door.cfg"); });
  }

  bool colour = true;
  bool bells = true;
};

// The whole door: start-up, banner, flags, survey, exits.
class DoorSessionTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    ComReset();  // start-up opens the line itself
    WriteDatabase(SampleBoards());
  }
};

}  // namespace dex::testing
