// Test fixture for the listing door: a temporary node directory for a small database and its
// indexes (database.h), the kit's objects over the fake platform (kit_fixture.h), the door's
// own (its console, the node flag, the browser, the database's counts) and a remote caller on
// the fake line (COM1).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "door/browser.h"
#include "door/database.h"
#include "door/node_flag.h"
#include "door/print_helpers.h"
#include "door/startup.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/session.h"
#include "kit/startup.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "tests/support/database.h"
#include "tests/support/door_sys.h"
#include "tests/support/fake_platform.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/screens.h"
#include "tests/support/temp_dir.h"

namespace dex::testing {

// The kit's fixture (kit_fixture.h) in a node directory of its own, with a fresh door state.
class DoorTest : public KitTest {
 protected:
  void SetUp() override {
    dir_.Enter();
    StartRemoteSession();
  }

  const std::string& dir() const { return dir_.path(); }

  // dialdex.rnd from the records, plus areacode.idx and the eight class indexes built from them.
  void WriteDatabase(const std::vector<ListingRecord>& records) { WriteDatabaseFiles(records); }

  void WriteAreaCodeIndex(const std::vector<AreaCodeEntry>& entries) {
    WriteBytes(kAreaCodeIndexFile, EncodeAreaCodeIndex(entries));
  }

  void WriteRecordIndex(const std::string& name, const std::vector<int16_t>& numbers) {
    WriteBytes(name, EncodeRecordIndex(numbers));
  }

  // The counts as the start-up survey takes them.
  void MeasureDatabase() { counts = ::dex::MeasureDatabase(); }

  // These record numbers as a browse list (slots 1 ... n).
  static std::vector<int16_t> Slots(const std::vector<int16_t>& numbers) {
    std::vector<int16_t> list(numbers.size() + 1, 0);
    std::copy(numbers.begin(), numbers.end(), list.begin() + 1);
    return list;
  }

  // The door configuration and a DOOR.SYS for a caller on COM1 (port 0 = local), for runs of
  // the whole door through RunDialdex("door.cfg").
  void WriteDoorSysSession(int node = 1, bool graphics = true, int port = 1, int minutes = 60) {
    WriteDoorSysFiles({.port = port,
                       .node = node,
                       .graphics = graphics,
                       .minutes = minutes,
                       .directory = dir_.path()});
  }

  // A screen of the table (screens.h) as this session's caller receives it: in colour or not,
  // with the beepers on or off.
  std::string Seen(std::string_view screen) const {
    return screens::Seen(screen, DoorSession.graphics != 0, io.BeepersOn != 0);
  }

 private:
  TempDir dir_;

 protected:
  DoorIo io{session()};
  NodeFlag nodeFlag{1};
  Browser browser{io, nodeFlag};
  DatabaseCounts counts;  // MeasureDatabase
};

}  // namespace dex::testing
