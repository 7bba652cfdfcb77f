#include "kit/shared_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/error.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLen = 153;

// Record k of the test file: kLen bytes of the letter 'A' + k - 1.
std::string Record(int k) {
  return std::string(kLen, static_cast<char>('A' + k - 1));
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Enter();
    std::ofstream out("dialdex.rnd", std::ios::binary);
    for (int k = 1; k <= 3; ++k)
      out << Record(k);
  }

  // The error a call throws: its number and message.
  static std::pair<int, std::string> ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return {e.number(), e.what()};
    }
    return {0, ""};
  }

  testing::TempDir dir_;
};

TEST_F(RecordFileTest, ReadsRecordsByNumberWhateverTheCaseOfTheName) {
  RecordFile file("DIALDEX.RND", kLen);
  EXPECT_EQ(file.length(), 3 * static_cast<int64_t>(kLen));
  EXPECT_EQ(file.count(), 3);
  std::string buffer(kLen, '?');
  for (int k : {3, 1, 2}) {
    ASSERT_TRUE(file.ReadRecord(k, buffer.data()));
    EXPECT_EQ(buffer, Record(k));
  }
}

TEST_F(RecordFileTest, MissingFileAndDirectoryAreNotFound) {
  EXPECT_EQ(ErrorOf([] { RecordFile("areacode.idx", 5); }),
            std::make_pair(static_cast<int>(kErrFileNotFound), std::string("areacode.idx")));
  fs::create_directory("usr.idx");
  EXPECT_EQ(ErrorOf([] { RecordFile("usr.idx", 2); }).first, kErrFileNotFound);
}

TEST_F(RecordFileTest, RecordOutsideTheFileNamesFileAndRecord) {
  {
    std::ofstream out("dialdex.rnd", std::ios::binary | std::ios::app);
    out << "partial";  // a partial record at the end is not a record
  }
  RecordFile file("dialdex.rnd", kLen);
  EXPECT_EQ(file.count(), 3);
  std::string buffer(kLen, '?');
  for (long k : {0L, -1L, 4L}) {
    auto [number, message] = ErrorOf([&] { file.ReadRecord(k, buffer.data()); });
    EXPECT_EQ(number, kErrBadRecordNumber) << k;
    EXPECT_NE(message.find("dialdex.rnd: record " + std::to_string(k)), std::string::npos)
        << message;
  }
  EXPECT_EQ(buffer, std::string(kLen, '?'));
}

TEST_F(RecordFileTest, FileShortenedWhileOpenIsAnInputError) {
  RecordFile file("dialdex.rnd", kLen);
  fs::resize_file("dialdex.rnd", 2 * kLen + 10);
  std::string buffer(kLen, '?');
  EXPECT_TRUE(file.ReadRecord(2, buffer.data()));
  auto [number, message] = ErrorOf([&] { file.ReadRecord(3, buffer.data()); });
  EXPECT_EQ(number, kErrInputPastEnd);
  EXPECT_NE(message.find("dialdex.rnd: record 3"), std::string::npos) << message;
  EXPECT_EQ(buffer, Record(2));  // untouched by the failed read
}

// A second process that takes and drops write locks on records when told to.
class LockHolder {
 public:
  explicit LockHolder(const char* path) {
    if (pipe(toChild_) != 0 || pipe(fromChild_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) Serve(path);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      Ask('Q', 0);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }
  // 'L' locks record k for writing, 'U' unlocks it; the answer is whether it worked.
  bool Ask(char command, int k) {
    char msg[2] = {command, static_cast<char>(k)};
    char answer = 0;
    if (write(toChild_[1], msg, 2) != 2 || read(fromChild_[0], &answer, 1) != 1) return false;
    return answer == '1';
  }

 private:
  [[noreturn]] void Serve(const char* path) {
    int fd = open(path, O_RDWR);
    char msg[2];
    while (read(toChild_[0], msg, 2) == 2 && msg[0] != 'Q') {
      struct flock fl {};
      fl.l_type = msg[0] == 'L' ? F_WRLCK : F_UNLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>((msg[1] - 1) * kLen);
      fl.l_len = static_cast<off_t>(kLen);
      char answer = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
      if (write(fromChild_[1], &answer, 1) != 1) break;
    }
    char done = '1';
    if (write(fromChild_[1], &done, 1) != 1) _exit(1);
    _exit(0);
  }

  int toChild_[2] = {-1, -1}, fromChild_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(RecordFileTest, RecordLockedByAnotherProcessIsPassedOver) {
  RecordFile file("dialdex.rnd", kLen);
  LockHolder other("dialdex.rnd");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.Ask('L', 2));

  std::string buffer = Record(1);
  EXPECT_FALSE(file.ReadRecord(2, buffer.data()));
  EXPECT_EQ(buffer, Record(1));                    // the previous content stays
  EXPECT_TRUE(file.ReadRecord(3, buffer.data()));  // the neighbours are free
  EXPECT_EQ(buffer, Record(3));
  EXPECT_TRUE(file.ReadRecord(1, buffer.data()));
  EXPECT_EQ(buffer, Record(1));

  // Our lock lasts only for the read: the other process can lock what we just read.
  EXPECT_TRUE(other.Ask('L', 1));
  EXPECT_TRUE(other.Ask('U', 1));

  ASSERT_TRUE(other.Ask('U', 2));
  EXPECT_TRUE(file.ReadRecord(2, buffer.data()));
  EXPECT_EQ(buffer, Record(2));
}

// Blocks of 8 over 20 records: 1-8, 9-16 and 17-20 when walked upwards. A record another
// process holds at the first, the middle or the last place of a block is passed over, and only
// that record, whichever way the records are walked.
TEST_F(RecordFileTest, BlocksPassOverExactlyTheRecordAnotherProcessHolds) {
  {
    std::ofstream out("dialdex.rnd", std::ios::binary | std::ios::trunc);
    for (int k = 1; k <= 20; ++k)
      out << Record(k);
  }
  const std::vector<std::vector<long>> walks = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
      {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
      {2, 9, 12, 13, 16, 20},  // a candidate list
  };
  for (int locked : {9, 12, 16}) {
    LockHolder other("dialdex.rnd");
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.Ask('L', locked));
    for (const auto& walk : walks) {
      RecordFile file("dialdex.rnd", kLen);
      RecordBlocks blocks(file, 8);
      for (long k : walk) {
        const unsigned char* bytes = blocks.Record(k);
        if (k == locked) {
          EXPECT_EQ(bytes, nullptr) << "record " << k << " locked " << locked;
        } else {
          ASSERT_NE(bytes, nullptr) << "record " << k << " locked " << locked;
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), kLen), Record(k));
        }
      }
    }
    ASSERT_TRUE(other.Ask('U', locked));
  }
}

TEST_F(RecordFileTest, ABlockIsLockedOnlyForItsReadAndEndsAtTheFile) {
  RecordFile file("dialdex.rnd", kLen);
  RecordBlocks blocks(file);  // 256 records a block: the whole 3-record file
  LockHolder other("dialdex.rnd");
  ASSERT_TRUE(other.ok());
  ASSERT_NE(blocks.Record(1), nullptr);
  EXPECT_TRUE(other.Ask('L', 2));  // nothing of ours is left locked
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks.Record(3)), kLen), Record(3));
  EXPECT_TRUE(other.Ask('U', 2));
  EXPECT_EQ(ErrorOf([&] { blocks.Record(4); }).first, kErrBadRecordNumber);
}

}  // namespace
}  // namespace dex
