#include "drivers/gathering_line.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "tests/support/fake_platform.h"

namespace dex {
namespace {

using dex::testing::FakePlatform;

class GatheringLineTest : public ::testing::Test {
 protected:
  GatheringLineTest() : line_(GatherWrites(platform_.OpenLine(0), platform_)) {}
  testing::FakeLineState& fake() { return *platform_.line; }
  GatheringLine& line() { return static_cast<GatheringLine&>(*line_); }
  bool Write(const std::string& bytes) {
    return line_->WriteAll(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  long Read() {
    unsigned char buf[16];
    return line_->ReadAvailable(buf, sizeof buf);
  }

  FakePlatform platform_;
  std::unique_ptr<LineDevice> line_;
};

TEST_F(GatheringLineTest, GathersInOrderUntilFlushed) {
  EXPECT_TRUE(Write("Hello"));
  EXPECT_TRUE(Write(", "));
  // The explicit length keeps the NUL and the byte after it: 6 + 2 = 8, so the total is 5 + 2 + 8
  // = 15.
  EXPECT_TRUE(Write(std::string("caller\0\x07", 8)));
  EXPECT_EQ(fake().sent, "");
  EXPECT_TRUE(line().Flush());
  EXPECT_EQ(fake().sent, std::string("Hello, caller\0\x07", 15));
  EXPECT_EQ(fake().writeSizes, (std::vector<std::size_t>{15}));
  EXPECT_TRUE(line().Flush());  // nothing left: no write
  EXPECT_EQ(fake().writeSizes.size(), 1u);
}

TEST(GatheringLine, KeepsWhatTheLineSaysOfItsCaller) {
  FakePlatform platform;
  platform.line->telnet = true;
  platform.line->charset = CallerCharset::kUtf8;
  std::unique_ptr<LineDevice> line = GatherWrites(platform.OpenLine(0), platform);
  EXPECT_TRUE(line->Telnet());
  EXPECT_EQ(line->Charset(), CallerCharset::kUtf8);
}

TEST(GatheringLine, WritesGrowWhileTheLineKeepsUpUpToTheMostOfItsKind) {
  // A socket or a pipe takes large writes fastest, a terminal a few kilobytes at a time.
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a socket or a pipe");
    const std::size_t most = terminal ? GatheringLine::kTerminalMaxBytes : GatheringLine::kMaxBytes;
    FakePlatform platform;
    platform.line->terminal = terminal;
    std::unique_ptr<LineDevice> line = GatherWrites(platform.OpenLine(0), platform);
    std::string all;
    for (int i = 0; i < 2000; ++i) {
      std::string record(364, static_cast<char>('A' + i % 26));
      all += record;
      ASSERT_TRUE(
          line->WriteAll(reinterpret_cast<const unsigned char*>(record.data()), record.size()));
    }
    ASSERT_TRUE(line->Flush());
    EXPECT_EQ(platform.line->sent, all);
    const auto& sizes = platform.line->writeSizes;
    EXPECT_LE(sizes.front(), GatheringLine::kStartBytes);
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), most);
    EXPECT_GT(sizes[sizes.size() - 2], most - 364);
    // 728,000 bytes in full writes after a few growing ones, not in 2000.
    EXPECT_LT(sizes.size(), all.size() / (most - 364) + 8);
  }
}

TEST_F(GatheringLineTest, ALineSlowerThanTheDoorGetsEachSendAtOnce) {
  fake().writeMillis = 50;  // 1 KB in 50 ms: a modem
  // 1000 bytes fit the starting capacity of 1024 and wait; 100 more would make 1100.
  ASSERT_TRUE(Write(std::string(1000, 'a')));
  ASSERT_TRUE(Write(std::string(100, 'b')));  // passes the capacity: the first 1000 are written
  EXPECT_EQ(line().capacity(), 0u);
  EXPECT_EQ(fake().writeSizes, (std::vector<std::size_t>{1000, 100}));  // this one at once too
  ASSERT_TRUE(Write(std::string(300, 'c')));
  ASSERT_TRUE(Write("d"));
  EXPECT_EQ(fake().writeSizes, (std::vector<std::size_t>{1000, 100, 300, 1}));
  // Once the line takes a write at once again, gathering starts over.
  fake().writeMillis = 0;
  // Capacity is still 0, so "e" goes straight out; that quick write reopens gathering, and "f"
  // stays behind.
  ASSERT_TRUE(Write("e"));
  ASSERT_TRUE(Write("f"));
  EXPECT_EQ(fake().sent.back(), 'e');
}

TEST_F(GatheringLineTest, BytesLeaveWithinAFewMillisecondsWithoutAFlush) {
  ASSERT_TRUE(Write("."));
  platform_.Advance(GatheringLine::kMaxAgeMillis - 1);
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(fake().sent, "");
  platform_.Advance(1);
  EXPECT_EQ(Read(), 0);  // a look for input writes what has waited long enough
  EXPECT_EQ(fake().sent, ".");
  ASSERT_TRUE(Write("."));
  platform_.Advance(GatheringLine::kMaxAgeMillis);
  ASSERT_TRUE(Write("1/4"));  // and so does the next send
  EXPECT_EQ(fake().sent, "..1/4");
}

TEST_F(GatheringLineTest, AFailedWriteIsCarrierLossFromThenOn) {
  ASSERT_TRUE(Write("bye"));
  platform_.CallerHangsUp();
  EXPECT_FALSE(line().Flush());
  EXPECT_FALSE(Write("more"));
  EXPECT_FALSE(line().Flush());
  EXPECT_EQ(fake().sent, "");
}

}  // namespace
}  // namespace dex
