// Test fixture for the listing door: a temporary node directory for a small database and its
// indexes (database.h), the kit's objects over the fake platform (kit_fixture.h), the door's
// own (its console, the node flag, the browser, the database's counts) and a remote caller on
// the fake line (COM1).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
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
  void WriteDatabase(const std::vector<ListingRecord>& records) {
    WriteDatabaseFiles(records);
    written_ = records;
  }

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
    std::vector<int16_t> list(1, 0);
    list.insert(list.end(), numbers.begin(), numbers.end());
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

  // ---- what the browser showed ----

  // The keys that walk a browse of n entries slot by slot from the first, then quit.
  static std::string WalkKeys(int n) { return std::string(n > 1 ? n - 1 : 0, ' ') + "Q"; }

  // The keys that take a browse forward from slot 1 to `slot` (jumps of 90, then one of 10 to
  // 80, then single steps); the browse goes on waiting there.
  static std::string KeysToSlot(int slot) {
    const int steps = slot - 1;
    std::string keys(static_cast<std::size_t>(steps / 90), '9');
    if (steps % 90 >= 10) keys += static_cast<char>('0' + steps % 90 / 10);
    return keys + std::string(static_cast<std::size_t>(steps % 10), ' ');
  }

  // The browses in what the caller received, in order, each as the records it showed by slot
  // (slots 1 ... the count of its status line; 0 for a slot it never showed). A record is known
  // by its phone among the records last written with WriteDatabase; -1 stands for a slot shown
  // with two different records, or with a phone not in the database. A browse begins at a
  // screen clear; only a record followed by its status line counts (non-stop output does not).
  std::vector<std::vector<int16_t>> BrowsesIn(const std::string& received) const {
    static const std::regex token(
        "(\\x1b\\[2J|\\f)|Phone: (?:\\x1b\\[[0-9;]*m)?([^\\r]*)\\r\\n|"
        "Direction: (?:FORWARD   |BACKWARD  )\\((\\d+) of (\\d+)\\)");
    std::map<std::string, int16_t> numberOfPhone;
    for (std::size_t i = 0; i < written_.size(); ++i) {
      numberOfPhone.emplace(std::string(TrimRight(FieldView(written_[i].phone))),
                            static_cast<int16_t>(i + 1));
    }
    std::vector<std::vector<int16_t>> browses;
    bool inBrowse = false;
    int16_t shown = -1;  // the record on the screen, while its status line has not come
    for (auto it = std::sregex_iterator(received.begin(), received.end(), token);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      if (m[1].matched) {
        inBrowse = false;
        shown = -1;
      } else if (m[2].matched) {
        auto found = numberOfPhone.find(std::string(TrimRight(m[2].str())));
        shown = found == numberOfPhone.end() ? -1 : found->second;
      } else {
        const std::size_t slot = std::stoul(m[3].str());
        const std::size_t count = std::stoul(m[4].str());
        if (!inBrowse) browses.emplace_back();
        inBrowse = true;
        std::vector<int16_t>& browse = browses.back();
        if (browse.size() < count) browse.resize(count, 0);
        if (slot < 1 || slot > browse.size()) continue;
        int16_t& at = browse[slot - 1];
        at = (at == 0 || at == shown) ? shown : -1;
      }
    }
    return browses;
  }

  // The records of the last browse in what the caller received (BrowsesIn); none when nothing
  // was browsed.
  std::vector<int16_t> BrowsedIn(const std::string& received) const {
    std::vector<std::vector<int16_t>> browses = BrowsesIn(received);
    return browses.empty() ? std::vector<int16_t>{} : browses.back();
  }

  // The boards of these record numbers get a telnet service each, on host "bbsN.example.net"
  // port 2000 + N (the door's view of a side file; the others have none).
  void GiveServices(const std::vector<int16_t>& numbers, int32_t recordCount) {
    std::vector<SideRecord> records(static_cast<std::size_t>(recordCount));
    for (int16_t n : numbers) {
      records[static_cast<std::size_t>(n - 1)].services = {
          {ServiceProtocol::kTelnet, static_cast<uint16_t>(2000 + n),
           "bbs" + std::to_string(n) + ".example.net"}};
    }
    services = BoardServices(std::move(records));
  }

  // A screen of the table (screens.h) as this session's caller receives it: in colour or not,
  // with the beepers on or off.
  std::string Seen(std::string_view screen) const {
    return screens::Seen(screen, DoorSession.graphics != 0, io.BeepersOn != 0);
  }

 private:
  TempDir dir_;
  std::vector<ListingRecord> written_;  // WriteDatabase's records

 protected:
  DoorIo io{session()};
  NodeFlag nodeFlag{1};
  BoardServices services;  // none, as for a database built from a PCBoard listing
  Browser browser{io, nodeFlag, services};
  DatabaseCounts counts;  // MeasureDatabase
};

}  // namespace dex::testing
