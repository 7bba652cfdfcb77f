/*
 * Raises, shares, abandons and removes flags in a temporary directory, and checks both the answers
 * and what is left on disk. Several HeldFlag objects in one process stand for separate doors: this
 * works because an open-file-description lock belongs to one open of the file, not to the process,
 * so two opens here conflict just as two processes would. Names are looked at without following
 * links, and inode numbers tell a flag reused in place from one replaced. The directory's file
 * system must offer such locks and hard links, and must tell upper from lower case.
 */
#include "listing/flag_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dex {
namespace {

class FlagFilesTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the next call. It takes no lock, which makes a file written this way a stale flag.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The type of the name itself, so a symbolic link shows as a link; 0 means that nothing has that
  // name.
  mode_t Type(const std::string& name) const {
    struct stat st {};
    return ::lstat(PathOf(name).c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
  }
  ino_t Inode(const std::string& name) const {
    struct stat st {};
    return ::lstat(PathOf(name).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // Must stay above dir_, which is initialised from it: members are built in the order they are
  // declared.
  testing::TempDir temp_;
  std::string dir_ = temp_.path();
  std::string reason_;
};

TEST_F(FlagFilesTest, AFlagIsHeldWhileRaisedAndStaleWhenItsDoorHasGone) {
  const std::string flag = PathOf("NODE_USE.4");
  HeldFlag door;
  ASSERT_TRUE(door.Raise(flag, "text\r\n", &reason_)) << reason_;
  EXPECT_EQ(Read("NODE_USE.4"), "text\r\n");
  EXPECT_EQ(FlagHolderOf(flag), FlagHolder::kDoor);
  door.Release();  // as when the door ends without one of its own exits
  EXPECT_EQ(Type("NODE_USE.4"), S_IFREG);
  EXPECT_EQ(FlagHolderOf(flag), FlagHolder::kNone);
}

TEST_F(FlagFilesTest, ANewFlagAppearsLockedAndWrittenAndNothingIsLeftBeside) {
  // The mode a plain create gives here (the umask applied), for comparison.
  int plain = ::open(PathOf("plain").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(plain, 0);
  ::close(plain);
  struct stat want {};
  ASSERT_EQ(::stat(PathOf("plain").c_str(), &want), 0);
  // A temporary name that another process holds (a door of the same number in another pid
  // namespace) is passed by and left alone.
  const std::string taken = "." + std::string("NODE_USE.8.") + std::to_string(::getpid()) + "-0";
  Write(taken, "someone else's");

  // For NODE_USE.7 the first temporary name, ending in -0, is free. For NODE_USE.8 it is taken, so
  // the exclusive create fails with EEXIST and the next try, ending in -1, makes the flag.
  for (const char* name : {"NODE_USE.7", "NODE_USE.8"}) {
    SCOPED_TRACE(name);
    HeldFlag door;
    ASSERT_TRUE(door.Raise(PathOf(name), "text\r\n", &reason_)) << reason_;
    EXPECT_EQ(Read(name), "text\r\n");
    EXPECT_EQ(FlagHolderOf(PathOf(name)), FlagHolder::kDoor);
    struct stat got {};
    ASSERT_EQ(::lstat(PathOf(name).c_str(), &got), 0);
    EXPECT_EQ(got.st_mode, want.st_mode);
    // Linking the temporary file to the flag's name gives it two names; removing the temporary one
    // brings the count back to 1.
    EXPECT_EQ(got.st_nlink, 1u) << "a second name of the flag was left";
    door.RemoveUnlessHeld();
    EXPECT_EQ(Type(name), 0u);
  }
  EXPECT_EQ(Read(taken), "someone else's");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The iterator lists dot files too, so a forgotten temporary file would show up here. The dot
  // sorts before the p.
  EXPECT_EQ(names, (std::vector<std::string>{taken, "plain"}));
}

TEST_F(FlagFilesTest, TwoDoorsOnOneNodeShareTheFlagAndTheLastToLeaveRemovesIt) {
  const std::string flag = PathOf("NODE_USE.0");
  HeldFlag first, second;
  ASSERT_TRUE(first.Raise(flag, "text\r\n", &reason_)) << reason_;
  ino_t inode = Inode("NODE_USE.0");
  ASSERT_TRUE(second.Raise(flag, "text\r\n", &reason_)) << reason_;
  // The second door must lock the same file: with a new inode under the name, neither door's lock
  // would protect the other's flag.
  EXPECT_EQ(Inode("NODE_USE.0"), inode) << "a held flag was replaced";

  // The first door asks to turn its shared lock into an exclusive one. The second door's shared
  // lock refuses that, so the first only lets go; the second, alone by then, gets the lock and
  // removes the file.
  first.RemoveUnlessHeld();
  EXPECT_EQ(Type("NODE_USE.0"), S_IFREG) << "removed under the second door";
  EXPECT_EQ(FlagHolderOf(flag), FlagHolder::kDoor);
  second.RemoveUnlessHeld();
  EXPECT_EQ(Type("NODE_USE.0"), 0u);
}

TEST_F(FlagFilesTest, AStaleFlagIsReusedInPlaceWithItsTextWrittenOver) {
  // Longer than the new text on purpose: the write covers 6 of the 300 bytes, and without the cut
  // after it 294 would remain.
  Write("NODE_USE.2", std::string(300, 'x'));
  ino_t inode = Inode("NODE_USE.2");
  HeldFlag door;
  ASSERT_TRUE(door.Raise(PathOf("NODE_USE.2"), "text\r\n", &reason_)) << reason_;
  EXPECT_EQ(Inode("NODE_USE.2"), inode);
  EXPECT_EQ(Read("NODE_USE.2"), "text\r\n");
}

TEST_F(FlagFilesTest, ASymbolicLinkIsReplacedAndItsTargetNeverWritten) {
  Write("precious", "keep me");
  // One link has a target that could be overwritten, the other a target that could be created by
  // opening through it.
  for (const char* target : {"precious", "missing"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink((dir_ + "/" + target).c_str(), PathOf("UPDATING.NOW").c_str()), 0);
    std::string why;
    int fd = OpenFlagFile(PathOf("UPDATING.NOW"), &why);
    ASSERT_GE(fd, 0) << why;
    ASSERT_TRUE(WriteFlagText(fd, "flag\r\n"));
    ::close(fd);
    EXPECT_EQ(Type("UPDATING.NOW"), S_IFREG);
    EXPECT_EQ(Read("UPDATING.NOW"), "flag\r\n");
    ::unlink(PathOf("UPDATING.NOW").c_str());
  }
  EXPECT_EQ(Read("precious"), "keep me");
  EXPECT_EQ(Type("missing"), 0u) << "a dangling link's target was created";

  // Raise comes another way than OpenFlagFile: OpenStanding removes the link, finds the name free
  // on its next try, and a new file is linked into place.
  ASSERT_EQ(::symlink(PathOf("precious").c_str(), PathOf("NODE_USE.1").c_str()), 0);
  HeldFlag door;
  ASSERT_TRUE(door.Raise(PathOf("NODE_USE.1"), "text\r\n", &reason_)) << reason_;
  EXPECT_EQ(Type("NODE_USE.1"), S_IFREG);
  EXPECT_EQ(Read("precious"), "keep me");
}

TEST_F(FlagFilesTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(PathOf("NODE_USE.5").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir(PathOf("NODE_USE.6").c_str(), 0777), 0);
  HeldFlag door;
  EXPECT_FALSE(door.Raise(PathOf("NODE_USE.5"), "text\r\n", &reason_));
  // The FIFO opens without waiting for a peer and is refused by the check of its type. The
  // directory already fails to open for writing, so its reason is the system's own error text.
  EXPECT_EQ(reason_, "it is not a regular file");
  EXPECT_FALSE(door.Raise(PathOf("NODE_USE.6"), "text\r\n", &reason_));
  EXPECT_EQ(reason_, "Is a directory");
  EXPECT_FALSE(door.raised());
  EXPECT_EQ(FlagHolderOf(PathOf("NODE_USE.5")), FlagHolder::kUnknown);
  EXPECT_EQ(FlagHolderOf(PathOf("NODE_USE.6")), FlagHolder::kUnknown);
  EXPECT_EQ(RemoveStaleFlag(PathOf("NODE_USE.6"), &reason_), StaleRemoval::kFailed);
  EXPECT_EQ(Type("NODE_USE.5"), S_IFIFO);
  EXPECT_EQ(Type("NODE_USE.6"), S_IFDIR);
}

TEST_F(FlagFilesTest, OnlyAStaleFlagIsRemoved) {
  HeldFlag door;
  ASSERT_TRUE(door.Raise(PathOf("NODE_USE.1"), "text\r\n", &reason_)) << reason_;
  Write("NODE_USE.2", "left by a door that hung up");
  Write("precious", "keep me");
  ASSERT_EQ(::symlink(PathOf("precious").c_str(), PathOf("NODE_USE.3").c_str()), 0);

  EXPECT_EQ(FlagHolderOf(PathOf("NODE_USE.3")), FlagHolder::kNone);
  EXPECT_EQ(RemoveStaleFlag(PathOf("NODE_USE.1"), &reason_), StaleRemoval::kHeld);
  EXPECT_EQ(RemoveStaleFlag(PathOf("NODE_USE.2"), &reason_), StaleRemoval::kRemoved);
  EXPECT_EQ(RemoveStaleFlag(PathOf("NODE_USE.3"), &reason_), StaleRemoval::kRemoved);
  // Nothing has this name, and a flag gone already counts as removed, so callers need not check
  // for it first.
  EXPECT_EQ(RemoveStaleFlag(PathOf("NODE_USE.9"), &reason_), StaleRemoval::kRemoved);
  EXPECT_EQ(Type("NODE_USE.1"), S_IFREG);
  EXPECT_EQ(Type("NODE_USE.2"), 0u);
  EXPECT_EQ(Type("NODE_USE.3"), 0u);
  EXPECT_EQ(Read("precious"), "keep me");

  // Without a flag of its own (it could not be raised), a leaving door removes only a stale one.
  door.Release();
  // The released door keeps its path but has no descriptor, so RemoveUnlessHeld goes through
  // RemoveStaleFlag. That finds the other door's lock and leaves the file; once the other lets go,
  // the same call removes it.
  HeldFlag other;
  ASSERT_TRUE(other.Raise(PathOf("NODE_USE.1"), "text\r\n", &reason_)) << reason_;
  door.RemoveUnlessHeld();
  EXPECT_EQ(Type("NODE_USE.1"), S_IFREG);
  other.Release();
  door.RemoveUnlessHeld();
  EXPECT_EQ(Type("NODE_USE.1"), 0u);
}

TEST_F(FlagFilesTest, AFlagInAnotherCaseIsTheOneUsed) {
  Write("node_use.3", "from DOS");
  Write("Updating.Now", "x");
  // Both spellings stand side by side, so an exact match must win whichever the directory lists
  // first.
  Write("UPDATING.NOW", "y");
  EXPECT_EQ(FlagPath(dir_, "NODE_USE.3"), PathOf("node_use.3"));
  EXPECT_EQ(FlagPath(dir_, "UPDATING.NOW"), PathOf("UPDATING.NOW"));
  EXPECT_EQ(FlagPath(dir_, "NODE_USE.4"), PathOf("NODE_USE.4"));
  // An empty directory adds no slash, which would otherwise point at the root.
  EXPECT_EQ(FlagPath("", "NODE_USE.4"), "NODE_USE.4");
}

}  // namespace
}  // namespace dex
