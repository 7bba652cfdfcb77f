/*
 * Runs the lookups against real files in a temporary directory, which the fixture fills anew for
 * each test. The mixed case of Srv/bbs/pcb.lst makes a wrong spelling show up in the result.
 * JoinPath works on text alone and needs no fixture.
 */
#include "listing/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace dex {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir_ + "/Srv").c_str(), 0755);
    ::mkdir((dir_ + "/Srv/bbs").c_str(), 0755);
    std::ofstream(dir_ + "/Srv/bbs/pcb.lst") << "x";
  }
  testing::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  std::string dir_ = temp_.path();
};

TEST_F(PathsTest, EachComponentFoundWithoutRegardToCase) {
  EXPECT_EQ(FindPathNoCase(dir_ + "/SRV/BBS/PCB.LST"), dir_ + "/Srv/bbs/pcb.lst");
  EXPECT_EQ(FindPathNoCase(dir_ + "/srv/./BBS/../bbs/Pcb.Lst"), dir_ + "/Srv/./bbs/../bbs/pcb.lst");
  // Nothing matches: the rest is kept as written, for a create.
  EXPECT_EQ(FindPathNoCase(dir_ + "/SRV/NEW/PCB.LST"), dir_ + "/Srv/NEW/PCB.LST");
}

TEST_F(PathsTest, TheExactNameWinsOverAnotherCase) {
  // This needs a case-sensitive file system; elsewhere it would overwrite pcb.lst.
  std::ofstream(dir_ + "/Srv/bbs/PCB.LST") << "y";
  EXPECT_EQ(FindPathNoCase(dir_ + "/SRV/BBS/PCB.LST"), dir_ + "/Srv/bbs/PCB.LST");
  EXPECT_EQ(FindPathNoCase(dir_ + "/Srv/bbs/pcb.lst"), dir_ + "/Srv/bbs/pcb.lst");
  // Neither entry is spelled Pcb.lst, so the scan decides: 'P' (50h) sorts before 'p' (70h).
  EXPECT_EQ(FindPathNoCase(dir_ + "/Srv/bbs/Pcb.lst"), dir_ + "/Srv/bbs/PCB.LST");  // byte order
  EXPECT_EQ(EntriesMatchingNoCase(dir_ + "/Srv/bbs", "pcb.LST"),
            (std::vector<std::string>{"PCB.LST", "pcb.lst"}));
  EXPECT_TRUE(EntriesMatchingNoCase(dir_ + "/none", "x").empty());
}

TEST(PathText, JoinsWithOneSlash) {
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_EQ(JoinPath("/x/", "a"), "/x/a");
}

}  // namespace
}  // namespace dex
