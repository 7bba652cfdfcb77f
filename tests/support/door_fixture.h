// Test fixture for the listing door: a temporary node directory holding a small database and its
// indexes (written with the listing codecs), the fake platform, the kit state reset, a fresh door
// state, and a remote caller on the fake line (COM1).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "door/door_state.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/startup.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "tests/support/door_sys.h"
#include "tests/support/fake_platform.h"

namespace dex::testing {

inline const std::string kEsc = "\x1b";
inline const std::string kBrightWhite = "\x1b[0;1;37m";
inline const std::string kBrightCyan = "\x1b[0;1;36m";
inline const std::string kBrightGreen = "\x1b[0;1;32m";
inline const std::string kGreen = "\x1b[0;32m";
inline const std::string kBrightRed = "\x1b[0;1;31m";
inline const std::string kBrightMagenta = "\x1b[0;1;35m";
inline const std::string kBrightYellow = "\x1b[0;1;33m";
inline const std::string kBrightBlue = "\x1b[0;1;34m";
inline const std::string kRuleText = std::string(79, '\xC4');

inline ListingRecord MakeRecord(const std::string& phone, const std::string& name,
                                const std::string& hours, const std::string& baud) {
  ListingRecord record;
  SetField(record.phone, phone);
  SetField(record.bbsSysopName, name);
  SetField(record.hoursFeatures, hours);
  SetField(record.baudSupport, baud);
  return record;
}

inline std::string EncodeRecords(const std::vector<ListingRecord>& records) {
  std::string bytes(records.size() * kListingRecordLength, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    EncodeListingRecord(records[i],
                        reinterpret_cast<unsigned char*>(bytes.data() + i * kListingRecordLength));
  }
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small database in phone order: three area codes, every modem class at least once.
inline std::vector<ListingRecord> SampleBoards() {
  return {
      MakeRecord("(201)555-0101", "FIRST BOARD / ALICE ADAMS", "24 HRS  FILES", "12/24/96-HAY"),
      MakeRecord("(201)555-0102", "SECOND BOARD / BOB BROWN", "NIGHTS", "3/12/24"),
      MakeRecord("(201)555-0103", "THIRD BOARD / CAROL CLARK", "24 HRS", "24 MNP"),
      MakeRecord("(212)555-0201", "FOURTH BOARD / DAN DAVIS", "WEEKENDS", "12/24/96-USR"),
      MakeRecord("(212)555-0202", "FIFTH BOARD / EVE EVANS", "24 HRS  MESSAGES", "24/96-MIC"),
      MakeRecord("(212)555-0203", "SIXTH BOARD / FRANK FOX", "24 HRS", "24/96-EVI"),
      MakeRecord("(313)555-0301", "SEVENTH BOARD / GINA GRAY", "24 HRS  GAMES", "24/96-TEL"),
      MakeRecord("(313)555-0302", "EIGHTH BOARD / HAL HILL", "EVENINGS", "24/96/32"),
  };
}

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

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "dialdex-door-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    scope_ = std::make_unique<FakePlatformScope>();
    DoorSession = DoorSessionRecord{};
    KitState = KitStateRecord{};
    Door = DoorState{};
    StartRemoteSession();
  }

  void TearDown() override {
    scope_.reset();
    DoorSession = DoorSessionRecord{};
    KitState = KitStateRecord{};
    Door = DoorState{};
    std::filesystem::current_path(previousDir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  FakePlatform& platform() { return scope_->platform(); }
  const std::string& dir() const { return dir_; }

  // The session as InitDoor leaves it for a caller on COM1 (graphics on, node 1).
  void StartRemoteSession(int node = 1, int graphics = 1) {
    ComReset();
    ConnectKit();
    DoorSession.local = 1;
    FillSession(node, graphics);
    DoorSession.comPort = 1;
    ASSERT_EQ(ComOpen(0, DoorSession.portSpeed, 0, 0), 0);
    ASSERT_EQ(ComSetLine(0, 8), 0);
    DoorSession.local = 0;
  }

  // The sysop at the keyboard: nothing goes to the port.
  void StartLocalSession(int node = 0, int graphics = 1) {
    ComReset();
    ConnectKit();
    DoorSession.local = 1;
    FillSession(node, graphics);
    DoorSession.comPort = 0;
  }

  // dialdex.rnd from the records, plus areacode.idx and the eight class indexes built from them.
  void WriteDatabase(const std::vector<ListingRecord>& records) {
    WriteBytes(kDatabaseFile, EncodeRecords(records));
    std::vector<AreaCodeEntry> entries;
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::string_view code = AreaCodeOf(records[i]);
      if (entries.empty() || std::string_view(entries.back().areaCode.data(), 3) != code) {
        AreaCodeEntry entry;
        entry.firstRecord = static_cast<int16_t>(i + 1);
        code.copy(entry.areaCode.data(), 3);
        entries.push_back(entry);
      }
    }
    WriteAreaCodeIndex(entries);
    for (const auto& modemClass : kModemClasses) {
      std::vector<int16_t> numbers;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (BaudFieldHas(records[i], modemClass.key))
          numbers.push_back(static_cast<int16_t>(i + 1));
      }
      WriteRecordIndex(modemClass.fileName, numbers);
    }
  }

  void WriteAreaCodeIndex(const std::vector<AreaCodeEntry>& entries) {
    std::string bytes(entries.size() * kAreaCodeEntryLength, '\0');
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EncodeAreaCodeEntry(
          entries[i], reinterpret_cast<unsigned char*>(bytes.data() + i * kAreaCodeEntryLength));
    }
    WriteBytes(kAreaCodeIndexFile, bytes);
  }

  void WriteRecordIndex(const std::string& name, const std::vector<int16_t>& numbers) {
    std::string bytes(numbers.size() * kRecordIndexEntryLength, '\0');
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EncodeInt16(numbers[i],
                  reinterpret_cast<unsigned char*>(bytes.data() + i * kRecordIndexEntryLength));
    }
    WriteBytes(name, bytes);
  }

  // The counts as the start-up survey takes them (whole records of the files present).
  void MeasureDatabase() {
    auto count = [](const char* name, std::size_t length) -> int32_t {
      std::error_code ec;
      auto size = std::filesystem::file_size(name, ec);
      return ec ? 0 : static_cast<int32_t>(size / length);
    };
    Door.DatabaseRecordCount = count(kDatabaseFile, kListingRecordLength);
    Door.AreaCodeIndexCount = count(kAreaCodeIndexFile, kAreaCodeEntryLength);
    for (const auto& modemClass : kModemClasses)
      Door.IndexCount[modemClass.id] = count(modemClass.fileName, 2);
    std::size_t slots = static_cast<std::size_t>(Door.DatabaseRecordCount) + 1;
    if (Door.BrowseList.size() < slots) Door.BrowseList.resize(slots, 0);
    if (Door.CandidateList.size() < slots) Door.CandidateList.resize(slots, 0);
  }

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
    WriteBytes("door.cfg", dir_ + "\r\nTEST BOARD\r\n0\r\n");
    testing::DoorSysSettings settings;
    settings.port = port;
    settings.node = node;
    settings.graphics = graphics;
    settings.minutes = minutes;
    settings.directory = dir_;
    std::string text = testing::DoorSysText(settings);
    WriteBytes("DOOR.SYS", text);
    WriteBytes("DUMMYLOK.DAT", "");
  }

  // Runs f; the exit status when it ended the program, -1 when it returned.
  int RunToEnd(const std::function<void()>& f) {
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return -1;
  }

  // What the caller received since the last call.
  std::string TakeReceived() {
    std::string all = platform().CallerReceived();
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

 private:
  void FillSession(int node, int graphics) {
    DoorSession.node = static_cast<int16_t>(node);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    DoorSession.connectSpeed = 2400;
    DoorSession.portSpeed = 2400;
    DoorSession.timeLimit = 60;
    DoorSession.pageLength = 23;
    DoorSession.securityLevel = 10;
    DoorSession.userName = "JOHN CALLER";
    DoorSession.sysopName = "THE SYSOP";
    DoorSession.boardName = "TEST BOARD";
    DoorSession.dropKind = 0;
    DoorSession.crlf = "\r\n";
    DoorSession.clearSequence = "\x1b[2J";
    DoorSession.warningText = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
    DoorSession.expiredText = "\r\n\r\nYour Time Has Expired!\r\n";
    DoorSession.doorStart = DoorSession.now = SecondsNow();
    DoorSession.lastActivity = DoorSession.now;
    DoorSession.startClock = DoorSession.currentClock = ClockText();
  }

  std::filesystem::path previousDir_;
  std::string dir_;
  std::unique_ptr<FakePlatformScope> scope_;
  std::size_t taken_ = 0;
};

}  // namespace dex::testing
