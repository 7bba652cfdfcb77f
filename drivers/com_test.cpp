#include "drivers/com.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "drivers/line_devices.h"
#include "drivers/platform.h"
#include "tests/support/fake_platform.h"
#include "tests/support/pty.h"

namespace dex {
namespace {

using dex::testing::FakeLineState;
using dex::testing::FakePlatform;
using dex::testing::PtyPair;

// What a call threw: its error number (0 when it returned) and message.
struct Thrown {
  int number = 0;
  std::string message;
};
Thrown ThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.number(), e.what()};
  }
  return {};
}

std::string ReadAll(SerialPort& port) {
  std::string bytes;
  for (int b; (b = port.ComReadByte()) >= 0;)
    bytes.push_back(static_cast<char>(b));
  return bytes;
}

class ComTest : public ::testing::Test {
 protected:
  FakePlatform& fake() { return fake_; }
  FakeLineState& line() { return *fake_.line; }
  SerialPort& port() { return *port_; }
  // A fresh port over the same fake line, for each case of a table.
  void NewPort() { port_ = std::make_unique<SerialPort>(fake_); }
  void Open() {
    ASSERT_NO_THROW(port().ComOpen(0, 38400, 0, 0));
    ASSERT_NO_THROW(port().ComSetLine(0, 8));
  }
  std::string ReadAll() { return dex::ReadAll(port()); }

  FakePlatform fake_;
  std::unique_ptr<SerialPort> port_ = std::make_unique<SerialPort>(fake_);
};

TEST_F(ComTest, BeforeOpenNothingIsSentReadOrChecked) {
  fake().CallerSends("abc");
  fake().CallerHangsUp();
  EXPECT_TRUE(port().ComSendString("hello"));
  EXPECT_TRUE(port().ComSendString(""));
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_TRUE(port().ComCarrierPresent());
  EXPECT_FALSE(port().ComIsOpen());
  EXPECT_EQ(port().ComDevice(), nullptr);
  EXPECT_EQ(ThrownBy([&] { port().ComSetLine(0, 8); }).number, kErrDeviceUnavailable);
  EXPECT_FALSE(port().CarrierLost());
  EXPECT_EQ(fake().linesOpened, 0);
  EXPECT_EQ(line().sent, "");
}

TEST_F(ComTest, OpenRefusesPortsWithoutADevice) {
  struct Case {
    int port;
    int expected;         // the error number, 0 = opened
    const char* message;  // what the error says
  };
  // The fake has devices for COM1 and COM2 only, as the defaults give; a port outside COM1-COM4
  // is refused before the platform is asked.
  fake().lineFailure = "why the platform could not";
  const Case cases[] = {
      {0, 0, ""},
      {1, 0, ""},
      {2, kErrDeviceUnavailable, "why the platform could not"},
      {3, kErrDeviceUnavailable, "why the platform could not"},
      {4, kErrDeviceUnavailable, ""},
      {-1, kErrDeviceUnavailable, ""},
  };
  for (const Case& c : cases) {
    NewPort();
    Thrown thrown = ThrownBy([&] { port().ComOpen(c.port, 2400, 0, 0); });
    EXPECT_EQ(thrown.number, c.expected) << "port " << c.port;
    EXPECT_EQ(thrown.message, c.message) << "port " << c.port;
    EXPECT_EQ(port().ComIsOpen(), c.expected == 0) << "port " << c.port;
  }
  EXPECT_EQ(fake().linesOpened, 2);
}

TEST_F(ComTest, SetLineChecksFrameAndSpeed) {
  struct Case {
    bool anySpeed;
    long baud;
    int parity, dataBits;
    int expected;  // the error number, 0 = set
  };
  constexpr int kBad = kErrIllegalFunction;
  const Case cases[] = {
      {true, 57600, 0, 8, 0},   {true, 600, 0, 8, 0},      {true, 115200, 1, 7, 0},
      {false, 600, 0, 8, kBad}, {false, 38400, 0, 8, 0},   {false, 57600, 0, 8, 0},
      {false, 115200, 0, 8, 0}, {false, 300, 0, 5, 0},     {false, 14400, 0, 8, kBad},
      {true, 2400, 2, 8, kBad}, {true, 2400, -1, 8, kBad}, {true, 2400, 0, 9, kBad},
      {true, 2400, 0, 4, kBad},
  };
  for (const Case& c : cases) {
    NewPort();
    line().acceptsAnySpeed = c.anySpeed;
    line().speed = 0;
    ASSERT_NO_THROW(port().ComOpen(0, c.baud, 0, 0));
    EXPECT_EQ(ThrownBy([&] { port().ComSetLine(c.parity, c.dataBits); }).number, c.expected)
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
  EXPECT_EQ(port().ComReadByte(), all[1]);
  EXPECT_EQ(ReadAll(), all.substr(2));
  EXPECT_EQ(port().ComReadByte(), -1);

  // The same when the bytes arrive over several drains.
  fake().CallerSends(all.substr(0, 1000));
  EXPECT_EQ(port().ComInputEmpty(), 0);
  fake().CallerSends(all.substr(1000));
  EXPECT_EQ(ReadAll(), all.substr(1));

  // Exactly 1199 are all kept.
  fake().CallerSends(all.substr(0, 1199));
  EXPECT_EQ(ReadAll(), all.substr(0, 1199));
}

TEST_F(ComTest, PaddingNulsNeverReachTheRingAndEmptyIsMinusOne) {
  Open();
  EXPECT_EQ(port().ComInputEmpty(), 1);
  EXPECT_EQ(port().ComReadByte(), -1);
  fake().CallerSends(std::string("\0\0", 2));
  EXPECT_EQ(port().ComInputEmpty(), 1);
  fake().CallerSends(std::string("\0\xff", 2));
  EXPECT_EQ(port().ComInputEmpty(), 0);
  EXPECT_EQ(port().ComReadByte(), 255);
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_EQ(port().ComInputEmpty(), 1);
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
    NewPort();
    Open();
    for (const std::string& chunk : c.chunks) {
      fake().CallerSends(chunk);
      port().ComInputEmpty();  // drains this chunk alone
    }
    EXPECT_EQ(ReadAll(), c.expected) << ::testing::PrintToString(c.chunks);
  }
}

TEST_F(ComTest, CarrierLossAtSendAndReadIsReported) {
  struct Case {
    const char* name;
    std::function<bool(SerialPort&)> reportsLoss;  // the operation, and whether it said so
  };
  const Case operations[] = {
      {"send string", [](SerialPort& p) { return !p.ComSendString("hello"); }},
      {"send empty string", [](SerialPort& p) { return !p.ComSendString(""); }},
      {"read byte", [](SerialPort& p) { return p.ComReadByte() == -1; }},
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
      NewPort();
      line().hungUp = false;
      line().carrier = true;
      Open();
      EXPECT_FALSE(port().CarrierLost());
      loss.cause(fake());
      EXPECT_TRUE(op.reportsLoss(port())) << loss.name << " / " << op.name;
      EXPECT_TRUE(port().CarrierLost()) << loss.name << " / " << op.name;
      EXPECT_EQ(line().sent, "") << loss.name << " / " << op.name;
    }
  }
}

TEST_F(ComTest, HangUpSeenWhileDrainingCountsEvenWithBytesWaiting) {
  Open();
  fake().CallerSends("a");
  EXPECT_EQ(port().ComInputEmpty(), 0);
  line().hungUp = true;  // the device now reports end of file, DCD still claims a carrier
  EXPECT_FALSE(port().ComCarrierPresent());
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_TRUE(port().CarrierLost());
}

// The driver ends nothing at a loss: the operation returns, and the loss stays with the line
// (also when DCD comes back) until a line is opened anew.
TEST_F(ComTest, ALossEndsNothingAndStaysUntilTheLineIsOpenedAgain) {
  Open();
  line().carrier = false;
  bool sent = true;
  EXPECT_NO_THROW(sent = port().ComSendString("x"));
  EXPECT_FALSE(sent);
  EXPECT_TRUE(port().CarrierLost());
  line().carrier = true;
  EXPECT_TRUE(port().ComCarrierPresent());
  EXPECT_FALSE(port().ComSendString("x"));
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_TRUE(port().CarrierLost());
  EXPECT_EQ(line().sent, "");

  Open();
  EXPECT_FALSE(port().CarrierLost());
  EXPECT_TRUE(port().ComSendString("x"));
  EXPECT_EQ(line().sent, "x");
}

TEST_F(ComTest, AfterALossEverySendDoesNothingAndEachCallSaysSo) {
  Open();
  fake().CallerHangsUp();
  EXPECT_FALSE(port().ComSendString("x"));
  // The kit's goodbye to a caller already gone.
  EXPECT_FALSE(port().ComSendString("goodbye"));
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_FALSE(port().ComSendString(""));
  EXPECT_EQ(line().sent, "");
  EXPECT_EQ(line().writeSizes.size(), 0u);
}

TEST_F(ComTest, OneDeviceWritePerSend) {
  Open();
  EXPECT_TRUE(port().ComSendString("Hello, caller\r\n"));
  EXPECT_TRUE(port().ComSendString("!"));
  EXPECT_TRUE(port().ComSendString(""));
  EXPECT_TRUE(port().ComSendString(std::string("\0\x1b[2J", 5)));
  EXPECT_EQ(line().sent, std::string("Hello, caller\r\n!\0\x1b[2J", 21));
  EXPECT_EQ(line().writeSizes, (std::vector<std::size_t>{15, 1, 5}));
}

// The line's half of the peek at waiting input (the console puts a local key first): the
// oldest key, left in the ring; the local keyboard is none of the line's business.
TEST_F(ComTest, PeekShowsTheOldestKeyAndConsumesNothing) {
  Open();
  EXPECT_EQ(port().ComPeekByte(), -1);
  fake().CallerSends("ab");
  EXPECT_EQ(port().ComPeekByte(), 'a');
  EXPECT_EQ(port().ComPeekByte(), 'a');
  fake().SysopPresses(0x1C0D);  // Enter
  EXPECT_EQ(port().ComPeekByte(), 'a');
  EXPECT_EQ(fake().KeyboardRead(), 0x1C0D);
  EXPECT_EQ(port().ComReadByte(), 'a');
  EXPECT_EQ(port().ComPeekByte(), 'b');
  EXPECT_EQ(port().ComReadByte(), 'b');
  EXPECT_EQ(port().ComPeekByte(), -1);
}

TEST_F(ComTest, CloseIsHarmlessTwiceAndStopsTheLine) {
  port().ComClose();
  Open();
  fake().CallerSends("z");
  port().ComClose();
  port().ComClose();
  EXPECT_FALSE(port().ComIsOpen());
  port().ComSendString("after");
  EXPECT_EQ(port().ComReadByte(), -1);
  EXPECT_EQ(line().sent, "");
  // A new open starts with an empty ring.
  Open();
  line().pending.clear();
  EXPECT_EQ(port().ComInputEmpty(), 1);
}

TEST_F(ComTest, CarrierPresentReportsAHangUpWithoutMarkingTheLineLost) {
  Open();
  EXPECT_TRUE(port().ComCarrierPresent());
  EXPECT_NE(port().ComDevice(), nullptr);
  fake().CallerHangsUp();
  EXPECT_FALSE(port().ComCarrierPresent());
  EXPECT_FALSE(port().CarrierLost());
}

// A line whose behaviour the fake cannot script: writes that fail while DCD stays up, and a
// peer that never stops sending.
class StubLine : public LineDevice {
 public:
  bool writeOk = true;
  bool endless = false;
  int reads = 0;
  bool SetSpeed(long) override { return true; }
  // When endless, fills the whole buffer on every call, so a driver that reads until the line is
  // dry would never stop.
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
  // Not owning: the driver holds the device, so this is valid only from Open until the driver lets
  // the line go.
  StubLine* stub = nullptr;
  bool hangupSignalled = false;
  std::unique_ptr<LineDevice> OpenLine(int) override {
    auto device = std::make_unique<StubLine>();
    stub = device.get();
    return device;
  }
  bool HangupSignalled() override { return hangupSignalled; }
};

class ComStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(port.ComOpen(0, 38400, 0, 0));
    ASSERT_NO_THROW(port.ComSetLine(0, 8));
  }
  StubPlatform stubPlatform;
  SerialPort port{stubPlatform};
};

TEST_F(ComStubTest, AFailedWriteIsCarrierLoss) {
  stubPlatform.stub->writeOk = false;
  EXPECT_FALSE(port.ComSendString("hello"));
  EXPECT_TRUE(port.CarrierLost());
  EXPECT_FALSE(port.ComCarrierPresent());
  EXPECT_FALSE(port.ComSendString("x"));
}

TEST_F(ComStubTest, HangUpSignalIsCarrierLoss) {
  stubPlatform.hangupSignalled = true;
  EXPECT_FALSE(port.ComCarrierPresent());
  EXPECT_EQ(port.ComReadByte(), -1);
  EXPECT_TRUE(port.CarrierLost());
}

TEST_F(ComStubTest, AFloodingLineDoesNotHoldTheDriver) {
  stubPlatform.stub->endless = true;
  EXPECT_EQ(port.ComReadByte(), 'q');  // returns, with the ring full of the newest bytes
  EXPECT_GT(stubPlatform.stub->reads, 1);
  stubPlatform.stub->endless = false;
  EXPECT_EQ(ReadAll(port), std::string(kRingSize - 2, 'q'));
}

// Two null-modem cables: port N's device is the slave of pty N, opened by its path as a serial
// device is; the caller on each cable is the master.
class PtyPlatform : public FakePlatform {
 public:
  std::vector<std::string> paths;
  std::unique_ptr<LineDevice> OpenLine(int port) override {
    std::string reason;
    std::unique_ptr<LineDevice> device =
        OpenLineDevice(LineSpec(LineSpec::kDevice, paths.at(port), -1), kSendStallMillis, &reason);
    if (device == nullptr) throw Error(kErrDeviceUnavailable, reason);
    return device;
  }
};

// What arrives in each port's ring until `want` keys have come to each, or after two seconds of
// waiting for them (the bytes are on their way through the ptys while the ports drain). The ports
// are read in turns, a key at a time, so that each drains its line before the other is read.
std::pair<std::string, std::string> ReadBoth(SerialPort& one, SerialPort& two, std::size_t wantOne,
                                             std::size_t wantTwo) {
  std::string gotOne, gotTwo;
  for (int idle = 0; idle < 400 && (gotOne.size() < wantOne || gotTwo.size() < wantTwo);) {
    const int fromOne = one.ComReadByte();
    const int fromTwo = two.ComReadByte();
    if (fromOne >= 0) gotOne.push_back(static_cast<char>(fromOne));
    if (fromTwo >= 0) gotTwo.push_back(static_cast<char>(fromTwo));
    if (fromOne < 0 && fromTwo < 0) {
      ++idle;
      usleep(5000);
    }
  }
  return {gotOne, gotTwo};
}

bool WriteFar(const PtyPair& pty, const std::string& bytes) {
  return write(pty.master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(TwoSerialPorts, OpenAtOnceEachCarriesOnlyItsOwnLine) {
  PtyPair first, second;
  PtyPlatform platform;
  platform.paths = {first.slavePath, second.slavePath};
  SerialPort one(platform), two(platform);
  ASSERT_NO_THROW(one.ComOpen(0, 38400, 0, 0));
  ASSERT_NO_THROW(two.ComOpen(1, 9600, 0, 0));
  ASSERT_NO_THROW(one.ComSetLine(0, 8));
  ASSERT_NO_THROW(two.ComSetLine(0, 8));
  EXPECT_NE(one.ComDevice(), two.ComDevice());

  // Both callers type before either port is read.
  const std::string toOne = "caller one\r\n\x01\xff";
  const std::string toTwo = std::string("board\0two", 9);
  ASSERT_TRUE(WriteFar(first, toOne));
  ASSERT_TRUE(WriteFar(second, toTwo));
  const auto [gotOne, gotTwo] = ReadBoth(one, two, 13, 8);
  EXPECT_EQ(gotOne, "caller one\r\x01\xff");  // the CR LF is one Enter
  EXPECT_EQ(gotTwo, "boardtwo");              // the padding NUL is dropped where it arrives
  EXPECT_EQ(one.ComInputEmpty(), 1);
  EXPECT_EQ(two.ComInputEmpty(), 1);

  // Each port's sends reach its own cable, byte for byte, and nothing reaches the other.
  ASSERT_TRUE(one.ComSendString("to one\r\n"));
  ASSERT_TRUE(two.ComSendString(std::string("\x1b[2Jto two\0", 11)));
  ASSERT_TRUE(one.ComSendString("\xdb"));
  ASSERT_TRUE(one.ComFlush());
  ASSERT_TRUE(two.ComFlush());
  EXPECT_EQ(first.ReadMaster(SIZE_MAX, 200), "to one\r\n\xdb");
  EXPECT_EQ(second.ReadMaster(SIZE_MAX, 200), std::string("\x1b[2Jto two\0", 11));

  // One caller hangs up: that port has lost its carrier, the other goes on.
  first.CloseMaster();
  for (int i = 0; i < 400 && one.ComReadByte() == -1 && !one.CarrierLost(); ++i)
    usleep(5000);
  EXPECT_TRUE(one.CarrierLost());
  EXPECT_FALSE(one.ComSendString("gone"));
  EXPECT_FALSE(two.CarrierLost());
  ASSERT_TRUE(WriteFar(second, "still here"));
  EXPECT_EQ(ReadBoth(one, two, 0, 10).second, "still here");
  ASSERT_TRUE(two.ComSendString("ok"));
  EXPECT_EQ(second.ReadMaster(2), "ok");
  one.ComClose();
  two.ComClose();
}

}  // namespace
}  // namespace dex
