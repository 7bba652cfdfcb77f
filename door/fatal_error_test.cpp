#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "door/fatal_error.h"
#include "drivers/com.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "tests/support/main_menu_fixture.h"

namespace dex::testing {
namespace {

// A failure raised from inside the kit while the caller waits at the main menu (the sysop's
// shell is where the test raises it); the number the handler shows.
class FailureMappingTest : public DoorSessionTest {
 protected:
  std::string ErrorRow(const std::function<void()>& raise) {
    WriteDoorSysSession(1);
    platform().onShell = [raise](FakePlatform&) { raise(); };
    platform().CallerSends(".");
    platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF5));
    EXPECT_EQ(RunDoor(), 1);
    EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));
    return Row(2);
  }
};

TEST_F(MainMenuTest, FatalErrorShowsTheNumberWithTwoBlanksAndKeepsTheFlag) {
  WriteBytes(nodeFlag.NodeFlagFile(), "flag");
  PrintText("SOMETHING ON SCREEN", 0, 1);
  TakeReceived();
  int64_t before = platform().clock;
  EXPECT_EQ(RunToEnd([&] {
              FatalError(console(), kErrBadRecordNumber, "error 63: record 99 of dialdex.rnd");
            }),
            1);
  EXPECT_EQ(LastLogLine(), "error 63: record 99 of dialdex.rnd");
  EXPECT_EQ(TakeReceived(), screens::FatalErrorMessage(63));
  EXPECT_GE(platform().clock - before, 5000);
  EXPECT_FALSE(line().ComIsOpen());
  EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));
  // The local window was cleared first: the message stands alone at the top.
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(2), screens::kFatalErrorText + " 63");
}

TEST_F(MainMenuTest, FatalErrorInALocalSessionSendsNothing) {
  StartLocalSession({.node = 0});
  EXPECT_EQ(RunToEnd([&] { FatalError(console(), kErrFileNotFound, "error 53: dialdex.rnd"); }), 1);
  EXPECT_EQ(platform().CallerReceived(), "");
  EXPECT_EQ(Row(2), screens::kFatalErrorText + " 53");
}

TEST_F(DoorSessionTest, ErrorsEscapingTheDoorReachTheFatalErrorHandler) {
  WriteDoorSysSession(1);
  // A DOOR.SYS that ends before the lines the kit reads is an input error.
  WriteBytes("DOOR.SYS", "COM1:\r\n2400\r\n8\r\n1\r\n");
  EXPECT_EQ(RunDoor(), 1);
  EXPECT_EQ(Row(2), screens::kFatalErrorText + " " + std::to_string(kErrInputPastEnd));
}

// The caller sees only the number; the sysop's log gets the number and what went wrong.
TEST_F(FailureMappingTest, OutOfMemoryIsSeven) {
  EXPECT_EQ(doorLogLine, "");
  EXPECT_EQ(ErrorRow([] { throw std::bad_alloc(); }), screens::kFatalErrorText + " 7");
  EXPECT_EQ(doorLogLine, "error 7: out of memory");
}

TEST_F(FailureMappingTest, OtherStandardFailuresAreFive) {
  EXPECT_EQ(doorLogLine, "");
  EXPECT_EQ(ErrorRow([] { throw std::out_of_range("slot"); }), screens::kFatalErrorText + " 5");
  EXPECT_EQ(doorLogLine, "error 5: slot");
}

TEST_F(FailureMappingTest, DoorErrorsShowTheirOwnNumber) {
  EXPECT_EQ(doorLogLine, "");
  EXPECT_EQ(ErrorRow([] { throw Error(kErrDeviceIo, "read failed"); }),
            screens::kFatalErrorText + " 57");
  EXPECT_EQ(doorLogLine, "error 57: read failed");
}

TEST_F(DoorSessionTest, DatabaseShortenedDuringTheSessionEndsThroughTheHandler) {
  WriteDoorSysSession(1);
  // The sysop's shell (F5) shortens the database while the caller browses it.
  platform().onShell = [](FakePlatform&) { std::filesystem::resize_file("dialdex.rnd", 153); };
  platform().CallerSends(".1");
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF5));
  EXPECT_EQ(RunDoor(), 1);
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find("\r\n\r\n" + screens::kFatalErrorText + " "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("NODE_USE.1"));  // the handler leaves the flag
}

}  // namespace
}  // namespace dex::testing
