// The side file as the door reads it: the services of each record, or none (and why, in the
// BBS's log) when the side file is damaged or belongs to another database.
#include "door/database.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing/side_file.h"
#include "tests/support/door_fixture.h"
#include "tests/support/files.h"

namespace dex::testing {
namespace {

class BoardServicesTest : public DoorTest {
 protected:
  // Records 2 and 3 of the sample database have services; the side file is made for the
  // dialdex.rnd written now.
  SideFile SampleSide() {
    WriteDatabase(SampleBoards());
    SideFile side;
    const std::string database = ReadBytes(kDatabaseFile);
    side.header = {static_cast<uint32_t>(SampleBoards().size()), database.size(),
                   DatabaseFingerprint(database)};
    side.lists = {{ListKind::kSyncterm, "syncterm.lst"}};
    side.records.resize(SampleBoards().size());
    side.records[1].services = {{ServiceProtocol::kTelnet, 2323, "bbs.acid.org"},
                                {ServiceProtocol::kSsh, 22, "bbs.acid.org"}};
    side.records[2].services = {{ServiceProtocol::kTelnet, 23, "Cave.Example.NET"}};
    return side;
  }
  BoardServices Load() { return BoardServices::Load(8, platform()); }
};

TEST_F(BoardServicesTest, NoSideFileMeansNoServicesAndNoWord) {
  WriteDatabase(SampleBoards());
  const BoardServices loaded = Load();
  EXPECT_FALSE(loaded.Any());
  EXPECT_TRUE(loaded.Of(2).empty());
  EXPECT_EQ(loaded.Boards(), std::vector<int16_t>{0});
  EXPECT_TRUE(platform().logged.empty());
}

TEST_F(BoardServicesTest, ASideFileOfThisDatabaseGivesEachRecordItsServices) {
  WriteBytes(kSideFile, EncodeSideFile(SampleSide()));
  const BoardServices loaded = Load();
  EXPECT_TRUE(loaded.Any());
  EXPECT_TRUE(loaded.Of(1).empty());
  ASSERT_EQ(loaded.Of(2).size(), 2u);
  EXPECT_EQ(loaded.Of(2)[1].protocol, ServiceProtocol::kSsh);
  EXPECT_EQ(loaded.Of(3)[0].host, "Cave.Example.NET");
  EXPECT_TRUE(loaded.Of(0).empty());
  EXPECT_TRUE(loaded.Of(9).empty());
  EXPECT_EQ(loaded.Boards(), (std::vector<int16_t>{0, 2, 3}));
  // Host names are searched as the search variables are typed: upper case.
  EXPECT_TRUE(loaded.HostHolds(2, "ACID.ORG"));
  EXPECT_TRUE(loaded.HostHolds(3, "EXAMPLE.NET"));
  EXPECT_FALSE(loaded.HostHolds(3, "ACID"));
  EXPECT_FALSE(loaded.HostHolds(1, "ACID"));
  EXPECT_TRUE(platform().logged.empty());
}

TEST_F(BoardServicesTest, ASideFileThatDoesNotBelongIsSetAsideOnceInTheLog) {
  const std::string side = EncodeSideFile(SampleSide());
  const std::string database = ReadBytes(kDatabaseFile);
  const std::string notOurs =
      "dialdex.svc was not built with the dialdex.rnd beside it; the boards' internet addresses "
      "are not shown (run dexbuild again)";
  std::string changed = database;
  changed[20] ^= 1;  // one byte of record 1's name
  struct Case {
    const char* what;
    std::string database, side;
    std::string logged;  // the whole line, or empty: one that names the file and says so
  } cases[] = {
      {"a record changed", changed, side, notOurs},
      {"a record fewer", database.substr(0, database.size() - kListingRecordLength), side, notOurs},
      {"a damaged side file", database, side.substr(0, 40), ""},
      {"a side file of another format", database, "not a side file at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform().logged.clear();
    WriteBytes(kDatabaseFile, c.database);
    WriteBytes(kSideFile, c.side);
    const BoardServices loaded = Load();
    EXPECT_FALSE(loaded.Any());
    ASSERT_EQ(platform().logged.size(), 1u);
    const std::string& line = platform().logged[0];
    if (!c.logged.empty()) {
      EXPECT_EQ(line, c.logged);
    } else {
      EXPECT_EQ(line.rfind("dialdex.svc", 0), 0u) << line;
      EXPECT_NE(line.find("; the boards' internet addresses are not shown"), std::string::npos)
          << line;
    }
  }
}

}  // namespace
}  // namespace dex::testing
