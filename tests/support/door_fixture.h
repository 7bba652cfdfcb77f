// Test fixture for the listing door: a temporary node directory for a small database and its
// indexes (database.h), the fake platform, fresh kit and door state, and a remote caller on the
// fake line (COM1).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "door/door_state.h"
#include "door/startup.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/startup.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "tests/support/database.h"
#include "tests/support/door_sys.h"
#include "tests/support/fake_platform.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/screens.h"

namespace dex::testing {

// A process that holds a write lock on a byte range of a file until it is released.
class LockHolder {
 public:
  LockHolder(const std::string& path, off_t offset, off_t length) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = offset;
      lock.l_len = length;
      char ok = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = '0';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool locked() const { return locked_; }
  void Release() {
    if (release_ >= 0) {
      close(release_);
      release_ = -1;
    }
    if (pid_ > 0) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// The kit's fixture (kit_fixture.h) in a node directory of its own, with a fresh door state.
class DoorTest : public KitTest {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "dialdex-door-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    Door = DoorState{};
    StartRemoteSession();
  }

  void TearDown() override {
    Door = DoorState{};
    std::filesystem::current_path(previousDir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& dir() const { return dir_; }

  // dialdex.rnd from the records, plus areacode.idx and the eight class indexes built from them.
  void WriteDatabase(const std::vector<ListingRecord>& records) { WriteDatabaseFiles(records); }

  void WriteAreaCodeIndex(const std::vector<AreaCodeEntry>& entries) {
    WriteBytes(kAreaCodeIndexFile, EncodeAreaCodeIndex(entries));
  }

  void WriteRecordIndex(const std::string& name, const std::vector<int16_t>& numbers) {
    WriteBytes(name, EncodeRecordIndex(numbers));
  }

  // The counts as the start-up survey takes them.
  void MeasureDatabase() { ::dex::MeasureDatabase(); }

  // Fills the browse list with these record numbers (slots 1 ... n).
  void SetBrowseList(const std::vector<int16_t>& numbers) {
    Door.BrowseList.assign(numbers.size() + 1, 0);
    for (std::size_t i = 0; i < numbers.size(); ++i)
      Door.BrowseList[i + 1] = numbers[i];
    Door.BrowseCount = static_cast<int32_t>(numbers.size());
  }

  // The door configuration and a DOOR.SYS for a caller on COM1 (port 0 = local), for runs of
  // the whole door through RunDialdex("door.cfg").
  void WriteDoorSysSession(int node = 1, bool graphics = true, int port = 1, int minutes = 60) {
    WriteDoorSysFiles(
        {.port = port, .node = node, .graphics = graphics, .minutes = minutes, .directory = dir_});
  }

  // A screen of the table (screens.h) as this session's caller receives it: in colour or not,
  // with the beepers on or off.
  std::string Seen(std::string_view screen) const {
    return screens::Seen(screen, DoorSession.graphics != 0, Door.BeepersOn != 0);
  }

 private:
  std::filesystem::path previousDir_;
  std::string dir_;
};

}  // namespace dex::testing
