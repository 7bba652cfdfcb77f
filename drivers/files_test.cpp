/*
 * Exercises the file layer on real files in a temporary directory: name matching, the refusal of
 * what is not a readable regular file, bounded and positioned reads, and record locks. Tests
 * create files under exact names, then reach them through the layer, often in another case. The
 * lock tests set ReadOnlyFile against a LockHolder on the same byte ranges.
 */
#include "drivers/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir + "/" + relative; }
  // Creates the file under exactly this name (not through the name matching).
  void Make(const std::string& relative, const std::string& bytes = "x") {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    // Opening truncates, so making the same name twice replaces the contents.
    std::ofstream out(Path(relative), std::ios::binary);
    out << bytes;
    // A failed assertion here leaves Make only; the calling test runs on.
    ASSERT_TRUE(out.good()) << relative;
  }

  // Declared before dir, whose initialiser reads it.
  testing::TempDir temp_;
  std::string dir = temp_.path();
};

TEST_F(FilesTest, NamesAreMatchedWithoutRegardToCase) {
  Make("DATA/DIALDEX.RND");
  Make("Mixed/areacode.idx");
  Make("both/Foo");
  Make("both/foo");
  struct Case {
    std::string given;
    std::string expected;
  };
  // Foo and foo both match FOO, and Foo wins because 'F' (46h) sorts before 'f' (66h). A component
  // without a match keeps its spelling: node_use.3 stays as given below the matched DATA.
  const Case cases[] = {
      {"DATA/DIALDEX.RND", "DATA/DIALDEX.RND"},
      {"data/dialdex.rnd", "DATA/DIALDEX.RND"},
      {"Data\\Dialdex.Rnd", "DATA/DIALDEX.RND"},
      {"mixed/AREACODE.IDX", "Mixed/areacode.idx"},
      {"MIXED/./AreaCode.idx", "Mixed/./areacode.idx"},
      {"both/foo", "both/foo"},                // an exact name wins
      {"both/FOO", "both/Foo"},                // else the smallest of the matches
      {"data/node_use.3", "DATA/node_use.3"},  // a new file lands in the matched directory
      {"nowhere/Sub/File", "nowhere/Sub/File"},
      {"data/DIALDEX.RND/x", "DATA/DIALDEX.RND/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(Path(c.given)), Path(c.expected)) << c.given;
  }
  EXPECT_EQ(ResolvePath(""), "");

  // Relative paths are matched from the current directory.
  std::string before = CurrentDirectoryPath();
  ASSERT_TRUE(ChangeDirectoryPath(Path("data")));
  // Made canonical because getcwd reports a path free of symbolic links, and the temporary
  // directory may be reached through one.
  EXPECT_EQ(CurrentDirectoryPath(), fs::canonical(Path("DATA")).string());
  EXPECT_EQ(ResolvePath("dialdex.rnd"), "DIALDEX.RND");
  EXPECT_EQ(ResolvePath("..\\MIXED\\areacode.IDX"), "../Mixed/areacode.idx");
  EXPECT_FALSE(ChangeDirectoryPath(Path("no-such-dir")));
  // The current directory belongs to the whole process, so later tests would inherit the change.
  ASSERT_TRUE(ChangeDirectoryPath(before));
}

TEST_F(FilesTest, FileMissing) {
  Make("Welcome");
  fs::create_directories(Path("adir"));
  EXPECT_FALSE(FileMissing(Path("Welcome")));
  EXPECT_FALSE(FileMissing(Path("WELCOME")));
  EXPECT_TRUE(FileMissing(Path("welcomeg")));
  EXPECT_TRUE(FileMissing(Path("adir")));  // a directory is no file to read
  EXPECT_TRUE(FileMissing(Path("nodir/x")));
  // Nor is a FIFO (its open would wait for a writer) or a device that never ends; neither is
  // waited for.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // A non-blocking open of a FIFO for reading succeeds without a writer; the file type check after
  // it is what refuses.
  EXPECT_TRUE(FileMissing(Path("FIFO")));
  EXPECT_EQ(ReadFileStart(Path("fifo"), SIZE_MAX), std::nullopt);
  EXPECT_FALSE(ReadOnlyFile().Open(Path("fifo")));
  EXPECT_TRUE(FileMissing("/dev/zero"));
  EXPECT_EQ(ReadFileStart("/dev/zero", 10), std::nullopt);
  // Root may read a file of mode 0, so the check holds only for other users.
  if (::geteuid() != 0) {
    Make("secret");
    ::chmod(Path("secret").c_str(), 0);
    EXPECT_TRUE(FileMissing(Path("secret")));
  }
}

TEST_F(FilesTest, FileStartsAreReadInAnyCase) {
  // The explicit length carries the text past its NUL; CR LF and the bytes above 7Fh must come
  // back unchanged too.
  const std::string bytes("line one\r\n\0\xff\xcd end", 17);
  Make("NODE_USE.1", bytes);
  EXPECT_EQ(ReadFileStart(Path("node_use.1"), SIZE_MAX), bytes);
  Make("NODE_USE.1", "short");
  EXPECT_EQ(ReadFileStart(Path("NODE_USE.1"), SIZE_MAX), "short");
  EXPECT_EQ(ReadFileStart(Path("nothing"), SIZE_MAX), std::nullopt);
  EXPECT_EQ(ReadFileStart(Path("node_use.1"), 3), "sho");
  EXPECT_EQ(ReadFileStart(Path("node_use.1"), 99), "short");
}

TEST_F(FilesTest, ReadOnlyFileReadsRanges) {
  std::string content;
  // Byte values repeat every 256, so offset 995 holds 227 (995 - 768) and a read from a wrong
  // offset shows.
  for (int i = 0; i < 1000; ++i)
    content.push_back(static_cast<char>(i % 256));
  Make("AREACODE.IDX", content);
  ReadOnlyFile file;
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.Length(), -1);
  char buffer[64];
  EXPECT_EQ(file.ReadAt(0, buffer, 1), -1);
  EXPECT_FALSE(file.Open(Path("missing.idx")));

  ASSERT_TRUE(file.Open(Path("areacode.idx")));
  EXPECT_EQ(file.Length(), 1000);
  ASSERT_EQ(file.ReadAt(5, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), content.substr(5, 5));
  EXPECT_EQ(file.ReadAt(995, buffer, 64), 5);  // short at the end
  EXPECT_EQ(std::string(buffer, 5), content.substr(995));
  EXPECT_EQ(file.ReadAt(1000, buffer, 64), 0);
  EXPECT_EQ(file.ReadAt(-1, buffer, 4), -1);

  // Read-only: the descriptor refuses writes.
  ReadOnlyFile moved = std::move(file);
  // The move leaves -1 behind, so only moved closes the descriptor.
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(moved.isOpen());
  EXPECT_EQ(moved.Length(), 1000);
  moved.Close();
  EXPECT_FALSE(moved.isOpen());
}

TEST_F(FilesTest, ARecordLockedElsewhereCannotBeLocked) {
  constexpr int64_t kRecord = 153;
  Make("DIALDEX.RND", std::string(kRecord * 4, ' '));
  // F_SETLK locks belong to a process, F_OFD_SETLK locks to an open file description; either kind
  // must conflict with the door's own.
  for (int command : {F_SETLK, F_OFD_SETLK}) {
    ReadOnlyFile door;
    ASSERT_TRUE(door.Open(Path("dialdex.rnd")));
    // Covers bytes 153 to 305 of 612, the second record.
    testing::LockHolder holder(Path("DIALDEX.RND"), kRecord, kRecord, command);
    ASSERT_TRUE(holder.locked()) << command;
    EXPECT_FALSE(door.LockRange(kRecord, kRecord)) << command;     // record 2
    EXPECT_FALSE(door.LockRange(kRecord + 10, 1)) << command;      // any byte of it
    EXPECT_TRUE(door.LockRange(0, kRecord)) << command;            // record 1
    EXPECT_TRUE(door.LockRange(2 * kRecord, kRecord)) << command;  // record 3
    door.UnlockRange(0, kRecord);
    door.UnlockRange(2 * kRecord, kRecord);
    holder.Release();
    // Succeeds now, so the refusals above came from the holder's lock.
    EXPECT_TRUE(door.LockRange(kRecord, kRecord)) << command;
    door.UnlockRange(kRecord, kRecord);
  }
}

TEST_F(FilesTest, DoorsReadTheSameRecordTogether) {
  constexpr int64_t kRecord = 153;
  Make("dialdex.rnd", std::string(kRecord * 2, 'r'));
  // Two opens give two lock owners; a second lock through the same open would not conflict with
  // the first.
  ReadOnlyFile first, second;
  ASSERT_TRUE(first.Open(Path("dialdex.rnd")));
  ASSERT_TRUE(second.Open(Path("dialdex.rnd")));
  EXPECT_TRUE(first.LockRange(0, kRecord));
  EXPECT_TRUE(second.LockRange(0, kRecord));
  // A writer is kept out while a door holds its read lock.
  testing::LockHolder writer(Path("dialdex.rnd"), 0, kRecord, F_OFD_SETLK);
  EXPECT_FALSE(writer.locked());
  writer.Release();
  first.UnlockRange(0, kRecord);
  second.UnlockRange(0, kRecord);
  // Gets its lock only if both doors have let go.
  testing::LockHolder later(Path("dialdex.rnd"), 0, kRecord, F_OFD_SETLK);
  EXPECT_TRUE(later.locked());
}

}  // namespace
}  // namespace dex
