/*
 * Checks the parts of a build's durable output that can be tested without a crash. Two table-like
 * tests feed fixed strings to the helpers that judge a kernel release and count the system's dirty
 * bytes. The last test takes three small files through write, finish, sync and rename, once with
 * each sync method named outright, so neither depends on the machine it runs on.
 */
#include "builder/output_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

TEST(OutputFile, KernelReleases) {
  struct Case {
    const char* release;
    bool atLeast58;
  };
  // Numbers are compared, not text, and the major decides first: 5.10 passes because 10 is above
  // 8, and 10.0 passes although its minor is below 8. A release without both numbers counts as too
  // old.
  for (const Case& c : std::vector<Case>{{"5.8.0", true},
                                         {"5.10.0-28-amd64", true},
                                         {"6.1.0-18-cloud-amd64", true},
                                         {"7.3.0-fc-v793", true},
                                         {"10.0", true},
                                         {"5.7.19", false},
                                         {"5.4.0-150-generic", false},
                                         {"4.19.0", false},
                                         {"5", false},
                                         {"5.", false},
                                         {"", false},
                                         {"linux", false}}) {
    EXPECT_EQ(KernelAtLeast(c.release, 5, 8), c.atLeast58) << c.release;
  }
}

TEST(OutputFile, DirtyBytesOfMeminfo) {
  const std::string meminfo =
      "MemTotal:       24678064 kB\n"
      "Dirty:               232 kB\n"
      "Writeback:             8 kB\n"
      "WritebackTmp:          0 kB\n";
  // 232 kB and 8 kB make 240 kB, or 245760 bytes.
  EXPECT_EQ(DirtyBytesOfMeminfo(meminfo), (232 + 8) * 1024);
  EXPECT_EQ(DirtyBytesOfMeminfo("Dirty: 1 kB\nWriteback: 0 kB\n"), 1024);
  // WritebackTmp is not Writeback, and a key counts only at the start of a line.
  EXPECT_EQ(DirtyBytesOfMeminfo("Dirty: 1 kB\nWritebackTmp: 5 kB\n"), -1);
  EXPECT_EQ(DirtyBytesOfMeminfo("XDirty: 1 kB\nWriteback: 0 kB\n"), -1);
  // A value without digits or in another unit gives -1, not 0, which would read as an idle disk.
  EXPECT_EQ(DirtyBytesOfMeminfo("Dirty: kB\nWriteback: 0 kB\n"), -1);
  EXPECT_EQ(DirtyBytesOfMeminfo("Dirty: 12 MB\nWriteback: 0 kB\n"), -1);
  EXPECT_EQ(DirtyBytesOfMeminfo(""), -1);
}

// Either way of syncing leaves every file whole and closed, ready to be put in place.
TEST(OutputFile, SyncAllByEachMethod) {
  for (SyncMethod method : {SyncMethod::kEachFile, SyncMethod::kFileSystem}) {
    testing::TempDir dir;
    // Made before the files, since syncfs reports only write errors that follow the opening of its
    // descriptor.
    const BuildSync sync(dir.path(), method);
    std::vector<std::unique_ptr<PendingFile>> files;
    const std::vector<std::string> names = {"dialdex.rnd", "areacode.idx", "pcboard.rpt"};
    for (const std::string& name : names) {
      files.push_back(std::make_unique<PendingFile>(dir.path(), name));
      files.back()->Write(name + " bytes");
      files.back()->Finish(method == SyncMethod::kEachFile);
    }
    sync.SyncAll(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i]->descriptor(), -1);
      files[i]->Commit();
      EXPECT_EQ(testing::ReadBytes(dir.PathOf(names[i])), names[i] + " bytes");
    }
  }
}

}  // namespace
}  // namespace dex
