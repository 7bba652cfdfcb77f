// A fixture over DoorTest for the search tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"

namespace dex::testing {

class SearchTest : public DoorTest {
 protected:
  // Runs f and returns what the caller received meanwhile; the program may end inside it.
  std::string Capture(const std::function<void()>& f) {
    TakeReceived();
    RunToEnd(f);
    return TakeReceived();
  }

  std::vector<int16_t> Browsed() const {
    return std::vector<int16_t>(Door.BrowseList.begin() + 1,
                                Door.BrowseList.begin() + 1 + Door.BrowseCount);
  }

  void UseSampleDatabase() {
    WriteDatabase(SampleBoards());
    MeasureDatabase();
  }
};

}  // namespace dex::testing
