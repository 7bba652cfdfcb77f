// The fixtures of the main-menu, start-up and fatal-error tests.
#pragma once

#include "door/startup.h"
#include "drivers/com.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {

class MainMenuTest : public DoorTest {
 protected:
  // Runs the whole door on door.cfg (start-up opens the line again); the exit status, with the
  // end's log line kept.
  int RunDoor() {
    SessionEnd end = RunDialdex(session(), "door.cfg");
    doorLogLine = end.logLine;
    return end.status;
  }
  std::string doorLogLine;
};

// The whole door: start-up, banner, flags, survey, exits.
class DoorSessionTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    WriteDatabase(SampleBoards());
  }
};

}  // namespace dex::testing
