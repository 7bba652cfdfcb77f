#include "drivers/com.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drivers/keys.h"
#include "drivers/platform.h"
#include "tests/support/fake_platform.h"

namespace dex {
namespace {

using dex::testing::FakeLineState;
using dex::testing::FakePlatform;
using dex::testing::FakePlatformScope;

struct CarrierLostThrown {};
int handlerCalls = 0;
void ThrowingHandler() {
  ++handlerCalls;
  throw CarrierLostThrown{};
}
void ReturningHandler() {
  ++handlerCalls;
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { handlerCalls = 0; }
  FakePlatform& fake() { return scope.platform(); }
  FakeLineState& line() { return *fake().line; }
  void Open() {
    ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
    ASSERT_EQ(ComSetLine(0, 8), 0);
  }
  static std::string ReadAll() {
    std::string bytes;
    for (int b; (b = ComReadByte()) >= 0;)
      bytes.push_back(static_cast<char>(b));
    return bytes;
  }

  FakePlatformScope scope;
};

TEST_F(ComTest, BeforeOpenNothingIsSentReadOrChecked) {
  ComSetCarrierLostHandler(&ThrowingHandler);
  fake().CallerSends("abc");
  fake().CallerHangsUp();
  ComSendString("hello");
  ComSendString("");
  EXPECT_EQ(ComReadByte(), -1);
  EXPECT_TRUE(ComCarrierPresent());
  EXPECT_FALSE(ComIsOpen());
  EXPECT_EQ(ComDevice(), nullptr);
  EXPECT_EQ(ComSetLine(0, 8), 1);
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_EQ(fake().linesOpened, 0);
  EXPECT_EQ(line().sent, "");
}

TEST_F(ComTest, OpenRefusesPortsWithoutADevice) {
  struct Case {
    int port;
    int expected;
  };
  // The fake has devices for COM1 and COM2 only, as the defaults give.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 1}, Case{-1, 1}}) {
    ComReset();
    EXPECT_EQ(ComOpen(c.port, 2400, 0, 0), c.expected) << "port " << c.port;
    EXPECT_EQ(ComIsOpen(), c.expected == 0) << "port " << c.port;
  }
}

TEST_F(ComTest, SetLineChecksFrameAndSpeed) {
  struct Case {
    bool anySpeed;
    long baud;
    int parity, dataBits;
    int expected;
  };
  const Case cases[] = {
      {true, 57600, 0, 8, 0},   {true, 600, 0, 8, 0},    {true, 115200, 1, 7, 0},
      {false, 600, 0, 8, 2},    {false, 38400, 0, 8, 0}, {false, 57600, 0, 8, 0},
      {false, 115200, 0, 8, 0}, {false, 300, 0, 5, 0},   {false, 14400, 0, 8, 2},
      {true, 2400, 2, 8, 2},    {true, 2400, -1, 8, 2},  {true, 2400, 0, 9, 2},
      {true, 2400, 0, 4, 2},
  };
  for (const Case& c : cases) {
    ComReset();
    line().acceptsAnySpeed = c.anySpeed;
    line().speed = 0;
    ASSERT_EQ(ComOpen(0, c.baud, 0, 0), 0);
    EXPECT_EQ(ComSetLine(c.parity, c.dataBits), c.expected)
        << c.baud << " " << c.parity << " " << c.dataBits << " any=" << c.anySpeed;
    if (c.expected == 0) {
      EXPECT_EQ(line().speed, c.baud);
    }
  }
}

TEST_F(ComTest, RingKeepsTheNewest1199Bytes) {
  Open();
  std::string all;
  for (int i = 0; i < 1200; ++i)
    all.push_back(static_cast<char>('A' + i % 23));
  fake().CallerSends(all);
  EXPECT_EQ(ComReadByte(), all[1]);
  EXPECT_EQ(ReadAll(), all.substr(2));
  EXPECT_EQ(ComReadByte(), -1);

  // The same when the bytes arrive over several drains.
  fake().CallerSends(all.substr(0, 1000));
  EXPECT_EQ(ComInputEmpty(), 0);
  fake().CallerSends(all.substr(1000));
  EXPECT_EQ(ReadAll(), all.substr(1));

  // Exactly 1199 are all kept.
  fake().CallerSends(all.substr(0, 1199));
  EXPECT_EQ(ReadAll(), all.substr(0, 1199));
}

TEST_F(ComTest, PaddingNulsNeverReachTheRingAndEmptyIsMinusOne) {
  Open();
  EXPECT_EQ(ComInputEmpty(), 1);
  EXPECT_EQ(ComReadByte(), -1);
  fake().CallerSends(std::string("\0\0", 2));
  EXPECT_EQ(ComInputEmpty(), 1);
  fake().CallerSends(std::string("\0\xff", 2));
  EXPECT_EQ(ComInputEmpty(), 0);
  EXPECT_EQ(ComReadByte(), 255);
  EXPECT_EQ(ComReadByte(), -1);
  EXPECT_EQ(ComInputEmpty(), 1);
}

TEST_F(ComTest, LineFeedOrNulAfterCarriageReturnIsDropped) {
  struct Case {
    std::vector<std::string> chunks;  // each delivered and drained on its own
    std::string expected;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {{"\r\n"}, "\r"},       {{"\r\0"s}, "\r"},
      {{"\r", "\n"}, "\r"},   {{"\r", "\0"s}, "\r"},
      {{"\r\n\r\n"}, "\r\r"}, {{"\r\r\n"}, "\r\r"},
      {{"\r\n\n"}, "\r\r"},   {{"\n"}, "\r"},
      {{"a\0b"s}, "ab"},      {{"\r", "x", "\n"}, "\rx\r"},
      {{"\r\0\n"s}, "\r\r"},
  };
  for (const Case& c : cases) {
    ComReset();
    Open();
    for (const std::string& chunk : c.chunks) {
      fake().CallerSends(chunk);
      ComInputEmpty();  // drains this chunk alone
    }
    EXPECT_EQ(ReadAll(), c.expected) << ::testing::PrintToString(c.chunks);
  }
}

TEST_F(ComTest, CarrierLossAtSendAndReadCallsTheHandler) {
  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  const Case operations[] = {
      {"send string", [] { ComSendString("hello"); }},
      {"send empty string", [] { ComSendString(""); }},
      {"read byte", [] { ComReadByte(); }},
  };
  struct Loss {
    const char* name;
    std::function<void(FakePlatform&)> cause;
  };
  const Loss losses[] = {
      {"hang-up", [](FakePlatform& p) { p.CallerHangsUp(); }},
      {"carrier drop", [](FakePlatform& p) { p.line->carrier = false; }},
  };
  for (const Loss& loss : losses) {
    for (const Case& op : operations) {
      ComReset();
      line().hungUp = false;
      line().carrier = true;
      Open();
      ComSetCarrierLostHandler(&ThrowingHandler);
      handlerCalls = 0;
      loss.cause(fake());
      EXPECT_THROW(op.operation(), CarrierLostThrown) << loss.name << " / " << op.name;
      EXPECT_EQ(handlerCalls, 1) << loss.name << " / " << op.name;
      EXPECT_EQ(line().sent, "") << loss.name << " / " << op.name;
    }
  }
}

TEST_F(ComTest, HangUpSeenWhileDrainingCountsEvenWithBytesWaiting) {
  Open();
  ComSetCarrierLostHandler(&ThrowingHandler);
  fake().CallerSends("a");
  EXPECT_EQ(ComInputEmpty(), 0);
  line().hungUp = true;  // the device now reports end of file, DCD still claims a carrier
  EXPECT_FALSE(ComCarrierPresent());
  EXPECT_THROW(ComReadByte(), CarrierLostThrown);
}

TEST_F(ComTest, WithoutAHandlerOrWhenItReturnsTheProgramEnds) {
  for (CarrierLostHandler handler : {CarrierLostHandler{nullptr}, &ReturningHandler}) {
    ComReset();
    line().hungUp = false;
    line().carrier = true;
    Open();
    ComSetCarrierLostHandler(handler);
    fake().CallerHangsUp();
    try {
      ComSendString("x");
      ADD_FAILURE() << "send returned after carrier loss";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
  }
  EXPECT_EQ(handlerCalls, 1);
}

void SendingHandler() {
  ++handlerCalls;
  ComSendString("goodbye");  // the loss handler's own output must not recurse
  throw CarrierLostThrown{};
}

TEST_F(ComTest, ASendFromInsideTheHandlerDoesNothing) {
  Open();
  ComSetCarrierLostHandler(&SendingHandler);
  fake().CallerHangsUp();
  EXPECT_THROW(ComSendString("x"), CarrierLostThrown);
  EXPECT_EQ(handlerCalls, 1);
  // The handler ran to its end: the next loss calls it again.
  EXPECT_THROW(ComReadByte(), CarrierLostThrown);
  EXPECT_EQ(handlerCalls, 2);
  EXPECT_EQ(line().sent, "");
}

TEST_F(ComTest, OneDeviceWritePerSend) {
  Open();
  ComSendString("Hello, caller\r\n");
  ComSendString("!");
  ComSendString("");
  ComSendString(std::string("\0\x1b[2J", 5));
  EXPECT_EQ(line().sent, std::string("Hello, caller\r\n!\0\x1b[2J", 21));
  EXPECT_EQ(line().writeSizes, (std::vector<std::size_t>{15, 1, 5}));
}

TEST_F(ComTest, PeekPrefersALocalKeyAndConsumesNothing) {
  Open();
  EXPECT_EQ(ComPeekInput(), 0);
  fake().CallerSends("a");
  EXPECT_EQ(ComPeekInput(), 'a');
  EXPECT_EQ(ComPeekInput(), 'a');
  fake().SysopPresses(BiosWordOfExtended(kKeyF5));
  EXPECT_EQ(ComPeekInput(), 0);  // an extended key waits: its character code is 0
  EXPECT_EQ(fake().KeyboardRead(), BiosWordOfExtended(kKeyF5));
  fake().SysopPresses(0x1C0D);  // Enter
  EXPECT_EQ(ComPeekInput(), 13);
  EXPECT_EQ(fake().KeyboardRead(), 0x1C0D);
  EXPECT_EQ(ComReadByte(), 'a');
  EXPECT_EQ(ComPeekInput(), 0);
}

TEST_F(ComTest, CloseIsHarmlessTwiceAndStopsTheLine) {
  ComClose();
  Open();
  fake().CallerSends("z");
  ComClose();
  ComClose();
  EXPECT_FALSE(ComIsOpen());
  ComSendString("after");
  EXPECT_EQ(ComReadByte(), -1);
  EXPECT_EQ(line().sent, "");
  // A new open starts with an empty ring.
  Open();
  line().pending.clear();
  EXPECT_EQ(ComInputEmpty(), 1);
}

TEST_F(ComTest, CarrierPresentReportsAHangUpWithoutCallingTheHandler) {
  Open();
  ComSetCarrierLostHandler(&ThrowingHandler);
  EXPECT_TRUE(ComCarrierPresent());
  EXPECT_NE(ComDevice(), nullptr);
  fake().CallerHangsUp();
  EXPECT_FALSE(ComCarrierPresent());
  EXPECT_EQ(handlerCalls, 0);
}

// A line whose behaviour the fake cannot script: writes that fail while DCD stays up, and a
// peer that never stops sending.
class StubLine : public LineDevice {
 public:
  bool writeOk = true;
  bool endless = false;
  int reads = 0;
  bool SetSpeed(long) override { return true; }
  long ReadAvailable(unsigned char* buf, std::size_t max) override {
    ++reads;
    if (!endless) return 0;
    for (std::size_t i = 0; i < max; ++i)
      buf[i] = 'q';
    return static_cast<long>(max);
  }
  bool WriteAll(const unsigned char*, std::size_t) override { return writeOk; }
  bool CarrierPresent() override { return true; }
  int PollDescriptor() const override { return -1; }
};

class StubPlatform : public FakePlatform {
 public:
  StubLine* stub = nullptr;
  bool hangupSignalled = false;
  std::unique_ptr<LineDevice> OpenLine(int) override {
    auto device = std::make_unique<StubLine>();
    stub = device.get();
    return device;
  }
  bool HangupSignalled() override { return hangupSignalled; }
};

class ComStubTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    InstallPlatform(&stubPlatform);
    Open();
    ComSetCarrierLostHandler(&ThrowingHandler);
  }
  void TearDown() override {
    ComReset();
    InstallPlatform(&fake());
  }
  StubPlatform stubPlatform;
};

TEST_F(ComStubTest, AFailedWriteIsCarrierLoss) {
  stubPlatform.stub->writeOk = false;
  EXPECT_THROW(ComSendString("hello"), CarrierLostThrown);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_FALSE(ComCarrierPresent());
  EXPECT_THROW(ComSendString("x"), CarrierLostThrown);
}

TEST_F(ComStubTest, HangUpSignalIsCarrierLoss) {
  stubPlatform.hangupSignalled = true;
  EXPECT_FALSE(ComCarrierPresent());
  EXPECT_THROW(ComReadByte(), CarrierLostThrown);
}

TEST_F(ComStubTest, AFloodingLineDoesNotHoldTheDriver) {
  stubPlatform.stub->endless = true;
  EXPECT_EQ(ComReadByte(), 'q');  // returns, with the ring full of the newest bytes
  EXPECT_GT(stubPlatform.stub->reads, 1);
  stubPlatform.stub->endless = false;
  EXPECT_EQ(ReadAll(), std::string(kRingSize - 2, 'q'));
}

}  // namespace
}  // namespace dex
