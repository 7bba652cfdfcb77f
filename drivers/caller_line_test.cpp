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

using dex::testing::FakePlatformScope;

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f";

class CallerLineTest : public ::testing::Test {
 protected:
  void Open(bool telnet, CallerCharset charset = CallerCharset::kCp437) {
    scope.platform().line->telnet = telnet;
    scope.platform().line->charset = charset;
    ASSERT_EQ(ComOpen(0, 38400, 0, 0), 0);
    ASSERT_EQ(ComSetLine(0, 8), 0);
  }
  std::string& sent() { return scope.platform().line->sent; }
  static std::vector<int> ReadAll() {
    std::vector<int> keys;
    for (int k; (k = ComReadByte()) >= 0;)
      keys.push_back(k);
    return keys;
  }

  FakePlatformScope scope;
};

TEST_F(CallerLineTest, DefaultLinesPassEveryByteBothWays) {
  Open(false);
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  SinkToCaller(all);
  SinkWrite("\xff", true);
  EXPECT_EQ(sent(), all + "\xff");  // no offers, no doubling, no translation
  scope.platform().CallerSends("a\xff\x81\x7f\r\n");
  EXPECT_EQ(ReadAll(), (std::vector<int>{'a', 0xff, 0x81, 127, 13}));
  EXPECT_EQ(ComCharset(), CallerCharset::kCp437);
}

TEST_F(CallerLineTest, TelnetOffersFirstAndKeepsTheProtocolOutOfTheKeys) {
  Open(true);
  EXPECT_EQ(sent(), kOffers);
  sent().clear();
  // The answers to the offers, a window-size report of 80 x 48 (48 is "0"), a refused request,
  // Enter as CR NUL, then IAC IAC.
  scope.platform().CallerSends(
      std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f"
                  "\xff\xfa\x1f\x00\x50\x00\x30\xff\xf0"
                  "\xff\xfd\x26"
                  "1\r\x00"
                  "\xff\xff",
                  26));
  EXPECT_EQ(ReadAll(), (std::vector<int>{'1', 13, 0xff}));
  EXPECT_EQ(sent(), "\xff\xfc\x26");  // WONT ENCRYPT, and nothing else
  sent().clear();
  SinkWrite("ab\xffz", true);
  SinkToCaller("\xff");
  EXPECT_EQ(sent(), "ab\xff\xffz\xff\xff");
  EXPECT_EQ(LocalScreen().RowText(0), "ab\xffz");  // the local screen keeps CP437
}

TEST_F(CallerLineTest, AHangUpInTheMiddleOfANegotiationIsALostCarrier) {
  Open(true);
  scope.platform().CallerSends("\xff\xfa\x1f\x00");
  scope.platform().CallerHangsUp();
  EXPECT_FALSE(ComCarrierPresent());
  EXPECT_EQ(ComInputEmpty(), 1);
  EXPECT_THROW(ComReadByte(), ProgramEnd);  // no handler installed: the program ends
}

TEST_F(CallerLineTest, Utf8CallersGetUtf8AndTypeCp437) {
  Open(true, CallerCharset::kUtf8);
  sent().clear();
  SinkWrite("\xc4\xcd Z\x81rich \xff", true);
  SinkToCaller("\x1b[2J\xdb");
  EXPECT_EQ(sent(), "\u2500\u2550 Z\u00fcrich \u00a0\x1b[2J\u2588");
  EXPECT_EQ(LocalScreen().RowText(0), "\xc4\xcd Z\x81rich \xff");
  scope.platform().CallerSends("Z\xc3\xbc\xe2\x82\xac!");
  EXPECT_EQ(ReadAll(), (std::vector<int>{'Z', 0x81, '!'}));
  EXPECT_EQ(ComCharset(), CallerCharset::kUtf8);
}

TEST_F(CallerLineTest, SequencesAreKeysAndALoneEscIsDueAfterItsWindow) {
  Open(false);
  scope.platform().CallerSends("\x1b[A\x1b[15~q\x1b");
  EXPECT_EQ(ReadAll(), (std::vector<int>{kCallerUp, kCallerF1 + 4, 'q'}));
  EXPECT_EQ(ComMillisUntilKeyDue(), kCallerKeyWindowMillis);
  scope.platform().Advance(kCallerKeyWindowMillis - 1);
  EXPECT_EQ(ComReadByte(), -1);
  EXPECT_EQ(ComMillisUntilKeyDue(), 1);
  scope.platform().Advance(1);
  EXPECT_EQ(ComReadByte(), 27);
  EXPECT_EQ(ComMillisUntilKeyDue(), -1);
  // Output that a key stops takes the Esc at once; the rest of its arrow does nothing.
  scope.platform().CallerSends("\x1b");
  EXPECT_EQ(ComTakeArrivingKey(), 27);
  EXPECT_EQ(ComTakeArrivingKey(), 0);
  scope.platform().CallerSends("[Bz");
  EXPECT_EQ(ReadAll(), std::vector<int>{'z'});
}

}  // namespace
}  // namespace dex
