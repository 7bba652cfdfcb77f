// A fixture over DoorTest for the search tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/search_variables.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {

class SearchTest : public DoorTest {
 protected:
  // Runs f and returns what the caller received meanwhile; the session may end inside it.
  std::string Capture(const std::function<void()>& f) {
    TakeReceived();
    RunToEnd(f);
    return TakeReceived();
  }

  // The record numbers of an outcome's list.
  static std::vector<int16_t> Browsed(const SearchOutcome& outcome) {
    return std::vector<int16_t>(outcome.BrowseList.begin() + 1,
                                outcome.BrowseList.begin() + 1 + outcome.BrowseCount);
  }

  void UseSampleDatabase() {
    WriteDatabase(SampleBoards());
    MeasureDatabase();
  }
};

}  // namespace dex::testing
