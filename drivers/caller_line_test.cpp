// The caller's line with today's callers, both ways: the serial driver's way in (the telnet
// layer on a raw socket, a UTF-8 terminal, the caller's keys in the ring) and the output
// sink's way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/caller_input.h"
#include "drivers/caller_key_decoder.h"
#include "drivers/com.h"
#include "drivers/output_sink.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "tests/support/fake_platform.h"

namespace dex {
namespace {

using dex::testing::FakePlatform;

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f";

class CallerLineTest : public ::testing::Test {
 protected:
  void Open(bool telnet, CallerCharset charset = CallerCharset::kCp437) {
    fake.line->telnet = telnet;
    fake.line->charset = charset;
    ASSERT_NO_THROW(port.ComOpen(0, 38400, 0, 0));
    ASSERT_NO_THROW(port.ComSetLine(0, 8));
  }
  std::string& sent() { return fake.line->sent; }
  std::vector<int> ReadAll() {
    std::vector<int> keys;
    for (int k; (k = port.ComReadByte()) >= 0;)
      keys.push_back(k);
    return keys;
  }

  FakePlatform fake;
  ScreenModel screen;
  SerialPort port{fake};
  OutputSink sink{screen, port, fake};
};

TEST_F(CallerLineTest, DefaultLinesPassEveryByteBothWays) {
  Open(false);
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  sink.SinkToCaller(all);
  sink.SinkWrite("\xff", true);
  EXPECT_EQ(sent(), all + "\xff");  // no offers, no doubling, no translation
  fake.CallerSends("a\xff\x81\x7f\r\n");
  EXPECT_EQ(ReadAll(), (std::vector<int>{'a', 0xff, 0x81, 127, 13}));
  EXPECT_EQ(port.ComCharset(), CallerCharset::kCp437);
}

TEST_F(CallerLineTest, TelnetOffersFirstAndKeepsTheProtocolOutOfTheKeys) {
  Open(true);
  EXPECT_EQ(sent(), kOffers);
  sent().clear();
  // The answers to the offers, a window-size report of 80 x 48 (48 is "0"), a refused request,
  // Enter as CR NUL, then IAC IAC.
  fake.CallerSends(
      std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f"
                  "\xff\xfa\x1f\x00\x50\x00\x30\xff\xf0"
                  "\xff\xfd\x26"
                  "1\r\x00"
                  "\xff\xff",
                  26));
  EXPECT_EQ(ReadAll(), (std::vector<int>{'1', 13, 0xff}));
  EXPECT_EQ(sent(), "\xff\xfc\x26");  // WONT ENCRYPT, and nothing else
  sent().clear();
  sink.SinkWrite("ab\xffz", true);
  sink.SinkToCaller("\xff");
  EXPECT_EQ(sent(), "ab\xff\xffz\xff\xff");
  EXPECT_EQ(screen.RowText(0), "ab\xffz");  // the local screen keeps CP437
}

TEST_F(CallerLineTest, AHangUpInTheMiddleOfANegotiationIsALostCarrier) {
  Open(true);
  fake.CallerSends("\xff\xfa\x1f\x00");
  fake.CallerHangsUp();
  EXPECT_FALSE(port.ComCarrierPresent());
  EXPECT_EQ(port.ComInputEmpty(), 1);
  EXPECT_EQ(port.ComReadByte(), -1);
  EXPECT_TRUE(port.CarrierLost());
}

TEST_F(CallerLineTest, Utf8CallersGetUtf8AndTypeCp437) {
  Open(true, CallerCharset::kUtf8);
  sent().clear();
  sink.SinkWrite("\xc4\xcd Z\x81rich \xff", true);
  sink.SinkToCaller("\x1b[2J\xdb");
  EXPECT_EQ(sent(), "\u2500\u2550 Z\u00fcrich \u00a0\x1b[2J\u2588");
  EXPECT_EQ(screen.RowText(0), "\xc4\xcd Z\x81rich \xff");
  fake.CallerSends("Z\xc3\xbc\xe2\x82\xac!");
  EXPECT_EQ(ReadAll(), (std::vector<int>{'Z', 0x81, '!'}));
  EXPECT_EQ(port.ComCharset(), CallerCharset::kUtf8);
}

TEST_F(CallerLineTest, SequencesAreKeysAndALoneEscIsDueAfterItsWindow) {
  Open(false);
  fake.CallerSends("\x1b[A\x1b[15~q\x1b");
  EXPECT_EQ(ReadAll(), (std::vector<int>{kCallerUp, kCallerF1 + 4, 'q'}));
  EXPECT_EQ(port.ComMillisUntilKeyDue(), kCallerKeyWindowMillis);
  fake.Advance(kCallerKeyWindowMillis - 1);
  EXPECT_EQ(port.ComReadByte(), -1);
  EXPECT_EQ(port.ComMillisUntilKeyDue(), 1);
  fake.Advance(1);
  EXPECT_EQ(port.ComReadByte(), 27);
  EXPECT_EQ(port.ComMillisUntilKeyDue(), -1);
  // Output that a key stops takes the Esc at once; the rest of its arrow does nothing.
  fake.CallerSends("\x1b");
  EXPECT_EQ(port.ComTakeArrivingKey(), 27);
  EXPECT_EQ(port.ComTakeArrivingKey(), 0);
  fake.CallerSends("[Bz");
  EXPECT_EQ(ReadAll(), std::vector<int>{'z'});
}

}  // namespace
}  // namespace dex
