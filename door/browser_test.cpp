#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "door/browser.h"
#include "drivers/keys.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

std::string PhoneOf(int slot) {
  char text[16];
  std::snprintf(text, sizeof text, "(800)555-%04d", slot);
  return text;
}

class BrowserTest : public DoorTest {
 protected:
  // A database of n records in which record i carries phone (800)555-i; the whole database in
  // the browse list; colour off so that the tests read plain text.
  void Database(int n) {
    std::vector<ListingRecord> records;
    for (int i = 1; i <= n; ++i) {
      records.push_back(MakeRecord(PhoneOf(i), "BOARD " + std::to_string(i), "24 HRS", "24"));
    }
    WriteDatabase(records);
    MeasureDatabase();
    std::vector<int16_t> all;
    for (int i = 1; i <= n; ++i)
      all.push_back(static_cast<int16_t>(i));
    SetBrowseList(all);
    DoorSession.graphics = 0;
  }

  // The list the browser is handed: these record numbers in slots 1 ... n.
  void SetBrowseList(const std::vector<int16_t>& numbers) {
    list_ = Slots(numbers);
    count_ = static_cast<int32_t>(numbers.size());
  }
  void BrowseRecords() { browser.BrowseRecords(list_, count_); }

  // Runs the browser and returns what the caller saw as a list of events:
  //   r7 record 7 shown, s7F / s7B status line at slot 7 heading forward / backward,
  //   END / BEG the end checks, JEND / JBEG refused jumps, NSF / NSB refused non-stop,
  //   NS+ / NS- non-stop started, HELP the key help, P a pause, EOFF / EOFB the end-of-file
  //   notices.
  std::string Browse(int* status = nullptr) {
    int result = RunToEnd([&] { BrowseRecords(); });
    if (status) *status = result;
    return Events(TakeReceived());
  }

  static std::string Events(const std::string& text) {
    static const std::regex token(
        "Phone: \\(800\\)555-(\\d{4})|Direction: (FORWARD   |BACKWARD  )\\((\\d+) of (\\d+)\\)|"
        "(end of the database\\.  Switching direction\\.)|"
        "(beginning of the Database\\.  Switching direction\\.)|"
        "(would read past end of database\\.)|(would read past the beginning of the database\\.)|"
        "(non-stop forward at the last record\\.)|(non-stop backwards at the first record\\.)|"
        "Entering (FORWARD|BACKWARD) non-stop continuous mode\\.|(to display this help\\.)|"
        "(\\(Press any Key to Continue\\))|ERROR - EOF (FORWARD|BACKWARD)");
    std::string events;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      std::string e;
      if (m[1].matched)
        e = "r" + std::to_string(std::stoi(m[1].str()));
      else if (m[2].matched)
        e = "s" + m[3].str() + (m[2].str()[0] == 'F' ? "F" : "B");
      else if (m[5].matched)
        e = "END";
      else if (m[6].matched)
        e = "BEG";
      else if (m[7].matched)
        e = "JEND";
      else if (m[8].matched)
        e = "JBEG";
      else if (m[9].matched)
        e = "NSF";
      else if (m[10].matched)
        e = "NSB";
      else if (m[11].matched)
        e = m[11].str() == "FORWARD" ? "NS+" : "NS-";
      else if (m[12].matched)
        e = "HELP";
      else if (m[13].matched)
        e = "P";
      else if (m[14].matched)
        e = m[14].str() == "FORWARD" ? "EOFF" : "EOFB";
      if (!events.empty()) events += ' ';
      events += e;
    }
    return events;
  }

  // How many more unrecognised keys of the session bring up the help by themselves (7 while
  // none has come): a browse of eight "X", each with a key for the help's pause after it.
  int HelpsLeft() {
    platform().CallerSends(Repeat("X.", 8) + "Q");
    const std::string events = Browse();
    int helps = 0;
    for (std::size_t at = events.find("HELP"); at != std::string::npos;
         at = events.find("HELP", at + 1))
      ++helps;
    return helps;
  }

 private:
  std::vector<int16_t> list_ = Slots({});
  int32_t count_ = 0;
};

TEST_F(BrowserTest, FirstRecordAndStatusLineByteForByte) {
  Database(120);
  DoorSession.graphics = 1;
  io.BeepersOn = 1;
  platform().CallerSends("Q");
  ASSERT_EQ(RunToEnd([&] { BrowseRecords(); }), -1);
  std::string record = RecordDisplay("BOARD 1", "24 HRS", "2400  ", PhoneOf(1) + " ");
  EXPECT_EQ(TakeReceived(), kClear + record + BrowseStatus(6, "FORWARD   (1 of 120)"));
}

TEST_F(BrowserTest, StatusLineCentresThePositionTextInTwentyTwoColumns) {
  Database(1);
  browser.ShowBrowseStatus(5, 120, 1);      // "(5 of 120)" has ten characters: six spaces
  browser.ShowBrowseStatus(1234, 5000, 1);  // fourteen characters: four spaces
  EXPECT_EQ(TakeReceived(), Plain(BrowseStatus(6, "FORWARD   (5 of 120)") +
                                  BrowseStatus(4, "FORWARD   (1234 of 5000)")));
}

TEST_F(BrowserTest, OneEntryListSwitchesDirectionAtBothEnds) {
  Database(1);
  platform().CallerSends(" . .Q");
  EXPECT_EQ(Browse(), "r1 s1F END P r1 s1B BEG P r1 s1F");
}

TEST_F(BrowserTest, EndShowsTheLastSlotBackwardAndSpaceStepsBack) {
  Database(120);
  platform().CallerSends("E Q");
  EXPECT_EQ(Browse(), "r1 s1F r120 s120B r119 s119B");
}

TEST_F(BrowserTest, BeginningFromAnywhereShowsSlotOneForward) {
  Database(120);
  platform().CallerSends("   E-B+Q");
  EXPECT_EQ(Browse(), "r1 s1F r2 s2F r3 s3F r4 s4F r120 s120B r119 s119B r1 s1F r2 s2F");
}

TEST_F(BrowserTest, PlusAndMinusSetTheDirectionAndCheckTheEnds) {
  Database(3);
  platform().CallerSends("-.+++.Q");
  // "-" at slot 1 runs the start check; "+" at the last slot the end check.
  EXPECT_EQ(Browse(), "r1 s1F BEG P r1 s1F r2 s2F r3 s3F END P r3 s3B");
}

TEST_F(BrowserTest, ForwardJumpsAtTheEnd) {
  Database(120);
  // 1 -> 91 -> 101, nine steps to 110, a jump of 10 lands on 120.
  platform().CallerSends("91" + Repeat(" ", 9) + "1Q");
  std::string events = Browse();
  const std::string last = "r110 s110F r120 s120F";
  ASSERT_GE(events.size(), last.size());
  EXPECT_EQ(events.substr(events.size() - last.size()), last) << events;
  EXPECT_EQ(events.find("JEND"), std::string::npos);
}

TEST_F(BrowserTest, ForwardJumpPastTheEndIsRefused) {
  Database(120);
  platform().CallerSends("91" + Repeat(" ", 10) + "1.Q");
  std::string events = Browse();
  EXPECT_EQ(events.substr(events.find("r111")), "r111 s111F JEND P r111 s111F") << events;
}

TEST_F(BrowserTest, BackwardJumpsAtTheBeginning) {
  Database(120);
  // 120 backward -> 30 -> 20, nine steps back to 11, a jump of 10 lands on 1.
  platform().CallerSends("E91" + Repeat(" ", 9) + "1Q");
  std::string events = Browse();
  EXPECT_EQ(events.substr(events.find("r30")),
            "r30 s30B r20 s20B r19 s19B r18 s18B r17 s17B r16 s16B r15 s15B r14 s14B r13 s13B "
            "r12 s12B r11 s11B r1 s1B")
      << events;
}

TEST_F(BrowserTest, BackwardJumpPastTheBeginningIsRefused) {
  Database(120);
  platform().CallerSends("E91" + Repeat(" ", 10) + "1.Q");
  std::string events = Browse();
  EXPECT_EQ(events.substr(events.find("r10 ")), "r10 s10B JBEG P r10 s10B") << events;
}

TEST_F(BrowserTest, RefusedJumpTextsCarryTheJumpWithOneBlank) {
  Database(20);
  platform().CallerSends("3.E3.Q");
  RunToEnd([&] { BrowseRecords(); });
  std::string received = TakeReceived();
  EXPECT_NE(received.find(kJump30PastTheEnd), std::string::npos);
  EXPECT_NE(received.find(kJump30PastTheBeginning), std::string::npos);
}

TEST_F(BrowserTest, NonStopForwardAtTheLastRecordIsRefused) {
  Database(5);
  platform().CallerSends("    N.Q");
  std::string events = Browse();
  EXPECT_EQ(events.substr(events.find("r5")), "r5 s5F NSF P r5 s5F") << events;
}

TEST_F(BrowserTest, NonStopBackwardAtTheFirstRecordIsRefused) {
  Database(5);
  platform().CallerSends("E    N.Q");
  std::string events = Browse();
  EXPECT_EQ(events.substr(events.find("r1 s1B")), "r1 s1B NSB P r1 s1B") << events;
}

TEST_F(BrowserTest, NonStopRunsToTheEndAndTurnsBack) {
  Database(5);
  platform().CallerSends("N");
  platform().CallerSendsWhen("After starting, press any key to stop.", ".");
  platform().CallerSendsWhen("Switching direction.", ".");
  platform().CallerSendsWhen("BACKWARD  (5 of 5)", "Q");
  EXPECT_EQ(Browse(), "r1 s1F NS+ P r1 r2 r3 r4 r5 END P r5 s5B");
}

TEST_F(BrowserTest, NonStopStopsAtAKeyAfterOneMoreRecord) {
  Database(10);
  platform().CallerSends("E  N");
  platform().CallerSendsWhen("After starting, press any key to stop.", ".");
  platform().CallerSendsWhen("555-0006", "X");
  platform().CallerSendsWhen("(5 of 10)", "Q");
  // The key stops the run and does nothing else: no help, no count.
  EXPECT_EQ(Browse(), "r1 s1F r10 s10B r9 s9B r8 s8B NS- P r8 r7 r6 r5 s5B");
  EXPECT_EQ(HelpsLeft(), 7);  // none counted as unrecognised
}

TEST_F(BrowserTest, NonStopStopsAtTheFirstByteOfAnEsc) {
  Database(10);
  platform().CallerSends("E  N");
  platform().CallerSendsWhen("After starting, press any key to stop.", ".");
  // No time passes while records run: only the first byte can stop them, and the rest of the
  // arrow that follows does nothing.
  platform().CallerSendsWhen("555-0006", "\x1b");
  platform().CallerSendsWhen("555-0005", "[A");
  platform().CallerSendsWhen("(5 of 10)", "Q");
  EXPECT_EQ(Browse(), "r1 s1F r10 s10B r9 s9B r8 s8B NS- P r8 r7 r6 r5 s5B");
}

TEST_F(BrowserTest, NonStopScreenTextsByteForByte) {
  Database(5);
  DoorSession.graphics = 1;
  io.BeepersOn = 0;
  platform().CallerSends("N");
  platform().CallerSendsWhen("press any key to stop.", "Q");
  platform().CallerSendsWhen("555-0001", "X");
  platform().CallerSendsWhen("(2 of 5)", "Q");
  ASSERT_EQ(RunToEnd([&] { BrowseRecords(); }), -1);
  std::string received = TakeReceived();
  std::string expected = kNonStopForward + Silent(kPause) + kClear + kBrightWhite + kRuleText;
  EXPECT_NE(received.find(expected), std::string::npos) << received;
}

TEST_F(BrowserTest, EighthUnrecognisedKeyOnlyRedisplaysButQuestionMarkStillHelps) {
  Database(5);
  platform().CallerSends(Repeat("X.", 7) + "X" + "?." + "Q");
  std::string expected = "r1 s1F" + Repeat(" HELP P r1 s1F", 7) + " r1 s1F" + " HELP P r1 s1F";
  EXPECT_EQ(Browse(), expected);
  // The eighth used up what was left: no stray key brings the help any more.
  EXPECT_EQ(HelpsLeft(), 0);
}

TEST_F(BrowserTest, UnrecognisedKeysCountAcrossBrowses) {
  Database(5);
  platform().CallerSends(Repeat("X.", 4) + "Q");
  EXPECT_EQ(Browse(), "r1 s1F" + Repeat(" HELP P r1 s1F", 4));
  platform().CallerSends(Repeat("X.", 3) + "XQ");
  EXPECT_EQ(Browse(), "r1 s1F" + Repeat(" HELP P r1 s1F", 3) + " r1 s1F");
}

TEST_F(BrowserTest, HelpScreenByteForByte) {
  Database(3);
  DoorSession.graphics = 1;
  io.BeepersOn = 1;
  platform().CallerSends("?.Q");
  RunToEnd([&] { BrowseRecords(); });
  std::string received = TakeReceived();
  std::string help = kBrowseHelp + kBrightWhite + kRuleText;  // then the current entry again
  EXPECT_NE(received.find("(1 of 3)\r\n" + help), std::string::npos) << received;
}

TEST_F(BrowserTest, LowerCaseCommandsAndEscape) {
  Database(5);
  platform().CallerSends("e");
  platform().CallerSendsWhen("(5 of 5)", "b");
  platform().CallerSendsWhen("FORWARD   (1 of 5)", "\x1b");
  // The caller's lower case arrives upper-cased; the sysop's ESC quits as well.
  EXPECT_EQ(Browse(), "r1 s1F r5 s5B r1 s1F");
}

TEST_F(BrowserTest, EmptyListEndsTheSessionWithTheForwardNotice) {
  Database(0);
  DoorSession.graphics = 1;
  io.BeepersOn = 0;  // the notice rings whatever the beepers say
  WriteBytes(nodeFlag.NodeFlagFile(), "flag");
  platform().CallerSends(".");
  int status = -1;
  std::string events = Browse(&status);
  EXPECT_EQ(events, "EOFF P");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists("NODE_USE.1"));
  std::string received = platform().CallerReceived();
  EXPECT_NE(received.find(kClear + EndOfFileNotice("FORWARD") + Silent(kPause) +
                          ReturningTo("TEST BOARD")),
            std::string::npos)
      << received;
}

TEST_F(BrowserTest, KeysAbove126LeaveThePositionUnchanged) {
  Database(5);
  // Caller bytes 200 and DEL and the sysop's F1: at the first slot, at the last slot going
  // forward and at the first slot going backward. Never a step, never the end-of-file notice.
  platform().CallerSends(std::string("\xC8\x7F") + "    " + "\xC8");
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF1));
  platform().CallerSendsAt(2000, "E    \xC8Q");
  EXPECT_EQ(Browse(),
            "r1 s1F r1 s1F r1 s1F r2 s2F r3 s3F r4 s4F r5 s5F r5 s5F r5 s5F "
            "r5 s5B r4 s4B r3 s3B r2 s2B r1 s1B r1 s1B");
  EXPECT_EQ(HelpsLeft(), 7);  // none counted as unrecognised
}

TEST_F(BrowserTest, CallersCursorKeysMoveLikeTheirCommands) {
  Database(5);
  // Up at the first slot is "-" there (the start check); then Down, Right, Up, Left (in the
  // application cursor form), End and Home (in PuTTY's forms).
  platform().CallerSends("\x1b[A.\x1b[B\x1b[C\x1b[A\x1bOD\x1b[4~\x1b[1~Q");
  EXPECT_EQ(Browse(), "r1 s1F BEG P r1 s1F r2 s2F r3 s3F r2 s2B r1 s1B r5 s5B r1 s1F");
}

TEST_F(BrowserTest, OtherDecodedKeysDoNothing) {
  Database(5);
  // PgDn, PgUp, Insert, Delete, F1, F12, Ctrl-PgDn and an unknown sequence: no step, no
  // redisplay, no help, never counted as unrecognised.
  platform().CallerSends("\x1b[6~\x1b[5~\x1b[2~\x1b[3~\x1bOP\x1b[24~\x1b[6;5~\x1b[Z Q");
  EXPECT_EQ(Browse(), "r1 s1F r2 s2F");
  EXPECT_EQ(HelpsLeft(), 7);  // none counted as unrecognised
}

TEST_F(BrowserTest, SysopStatusPageKeysChangeTheStatusRowsAndAreNoKeysOfTheCaller) {
  Database(5);
  // Each page differs from the one before it (the rows start blank: no page drawn yet).
  struct Case {
    const char* what;
    int key;
    int row;
    const char* shows;
  };
  const Case cases[] = {
      {"End: the key legend", kKeyEnd, 23, "[F5] = Dos Shell"},
      {"PgDn: the caller's details", kKeyPgDn, 24, "Pwrd : ************"},
      {"Home: the main page", kKeyHome, 24, "[End]=Keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform().SysopPressesAt(platform().clock + 1000, SysopKey(c.key));
    platform().CallerSendsAt(platform().clock + 2000, " Q");
    // The browse waits on for the caller: no help, no redisplay; the caller's Space is the
    // next command.
    EXPECT_EQ(Browse(), "r1 s1F r2 s2F");
    EXPECT_NE(Row(c.row).find(c.shows), std::string::npos) << Row(c.row);
  }
  EXPECT_EQ(HelpsLeft(), 7);  // none counted as unrecognised
}

TEST_F(BrowserTest, EveryKeyTheHelpNamesDoesWhatItSays) {
  Database(120);
  struct Case {
    const char* what;
    std::string keys;  // at slot 3, heading forward; Q ends each browse
    int sysopKey;      // pressed at slot 3, a Q after it: 0 for none
    std::string after;
  };
  const Case cases[] = {
      {"<enter>", "\rQ", 0, "r4 s4F"},
      {"<space>", " Q", 0, "r4 s4F"},
      {"+", "+Q", 0, "r4 s4F"},
      {"-", "-Q", 0, "r2 s2B"},
      {"B", "BQ", 0, "r1 s1F"},
      {"E", "EQ", 0, "r120 s120B"},
      // The pause's key, then a key that stops the run after one more record.
      {"N", "N.XQ", 0, "NS+ P r3 r4 s4F"},
      {"Q", "Q", 0, ""},
      {"<ESC>", "\x1b", 0, ""},
      {"1", "1Q", 0, "r13 s13F"},
      {"9", "9Q", 0, "r93 s93F"},
      {"?", "?.Q", 0, "HELP P r3 s3F"},
      // The end of the sysop's shell or chat is the Enter it used to be.
      {"the shell's end", "", kKeyF5, "r4 s4F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform().CallerSends("  " + c.keys);
    if (c.sysopKey != 0) {
      platform().SysopPressesAt(platform().clock + 1000, SysopKey(c.sysopKey));
      platform().CallerSendsAt(platform().clock + 2000, "Q");
    }
    int status = 0;
    EXPECT_EQ(Browse(&status), "r1 s1F r2 s2F r3 s3F" + (c.after.empty() ? "" : " " + c.after));
    EXPECT_EQ(status, -1);  // the browse returned
  }
}

TEST_F(BrowserTest, LockedRecordKeepsThePreviousRecord) {
  Database(3);
  LockHolder holder(kDatabaseFile, kListingRecordLength, kListingRecordLength);  // record 2
  ASSERT_TRUE(holder.locked());
  platform().CallerSends("  Q");
  // Slot 2 shows record 1 again (its read was passed over); record 3 reads normally.
  EXPECT_EQ(Browse(), "r1 s1F r1 s2F r3 s3F");
}

TEST_F(BrowserTest, RecordNumberOutsideTheDatabaseIsAFatalError) {
  Database(3);
  SetBrowseList({1, 99});
  platform().CallerSends(" Q");
  try {
    BrowseRecords();
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }
}

TEST_F(BrowserTest, DatabaseDeletedWhileTheSessionRunsIsAFatalError) {
  Database(3);
  std::filesystem::remove(kDatabaseFile);
  try {
    BrowseRecords();
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrFileNotFound);
  }
}

TEST_F(BrowserTest, DatabaseShortenedDuringTheBrowseIsAFatalError) {
  Database(3);
  // The sysop's shell shortens the database while the browser is open.
  platform().onShell = [](FakePlatform&) { std::filesystem::resize_file(kDatabaseFile, 153); };
  platform().SysopPressesAt(1000, BiosWordOfExtended(kKeyF5));
  try {
    BrowseRecords();
    FAIL() << "no error";
  } catch (const SessionEnd& end) {
    FAIL() << "ended " << end.status << TakeReceived();
  } catch (const Error& error) {
    EXPECT_TRUE(error.number() == kErrInputPastEnd || error.number() == kErrBadRecordNumber ||
                error.number() == kErrDeviceIo)
        << error.number();
    EXPECT_EQ(platform().shellsRun, 1);
  }
}

}  // namespace
}  // namespace dex::testing
