// The fixtures of the main-menu, start-up and fatal-error tests.
#pragma once

#include "door/startup.h"
#include "drivers/com.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {

class MainMenuTest : public DoorTest {
 protected:
  // Runs the whole door on door.cfg; the exit status.
  int RunDoor() {
    return RunToEnd([] { RunDialdex("door.cfg"); });
  }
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
