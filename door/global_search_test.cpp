// The global search: caution screen, progress marks, abort key, results.
#include <filesystem>

#include "base/error.h"
#include "door/global_search.h"
#include "door/search_variables.h"
#include "drivers/keys.h"
#include "tests/support/search_fixture.h"

namespace dex::testing {
namespace {

using namespace screens;

class GlobalSearchTest : public SearchTest {
 protected:
  // n boards whose names all hold "BOARD".
  void WriteBoards(int n) {
    std::vector<ListingRecord> boards;
    for (int i = 1; i <= n; ++i) {
      boards.push_back(MakeRecord("(201)555-" + std::to_string(10000 + i),
                                  "BOARD " + std::to_string(i), "", ""));
    }
    WriteDatabase(boards);
    MeasureDatabase();
  }
  // The whole-database search as the primary search menu runs it: the scan, then its matches
  // browsed or the notice of why there are none. Its outcome is kept.
  void Search() {
    outcome = GlobalSearchAll(io, counts.DatabaseRecordCount, services);
    FinishSearch(io, browser, outcome);
  }
  SearchOutcome outcome;

  // The caution screen, the help screen and the prompts for one variable, then a blank one.
  static std::string Entry(const std::string& echo) {
    return kCaution + kSearchVariablesHelp + kBeforeVariablePrompts + Answer(1, echo) + "\r\n" +
           Answer(2, "");
  }
};

TEST_F(GlobalSearchTest, ProgressLineByteForByte) {
  struct Case {
    int n;
    std::string progress;
  };
  for (int graphics : {1, 0}) {
    SCOPED_TRACE(graphics);
    DoorSession.graphics = static_cast<int16_t>(graphics);
    io.BeepersOn = static_cast<int16_t>(graphics);
    const Case cases[] = {
        // Quarter and three-quarter are 0 and never shown; the half follows record 1.
        {3, ProgressMark("1/2")},
        // Quarter 1, half 3, three-quarter 3: both follow record 3, in this order.
        {7, ProgressMark("1/4") + ProgressMark("1/2") + ProgressMark("3/4")},
        {100, ProgressMark("1/4") + "." + ProgressMark("1/2") + ProgressMark("3/4") + "."},
        {200,
         "." + ProgressMark("1/4") + "." + ProgressMark("1/2") + "." + ProgressMark("3/4") + "."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.n);
      WriteBoards(c.n);
      platform().CallerSends(" zzz\r\r");
      platform().CallerSendsWhen("Sorry, but", " ");
      EXPECT_EQ(Capture([&] { Search(); }),
                Seen(Entry("ZZZ") + kScanStart + c.progress + kNoMatches));
    }
  }
}

TEST_F(GlobalSearchTest, MatchesAreBrowsed) {
  UseSampleDatabase();
  platform().CallerSends(" fox\rbrown\r\r");
  platform().CallerSendsWhen("Direction: ", "Q");
  std::string got = Capture([&] { Search(); });
  EXPECT_EQ(Browsed(outcome), (std::vector<int16_t>{2, 6}));
  const std::string entry = kCaution + kSearchVariablesHelp + kBeforeVariablePrompts +
                            Answer(1, "FOX") + "\r\n" + Answer(2, "BROWN") + "\r\n" + Answer(3, "");
  EXPECT_EQ(got.substr(0, entry.size() + kScanStart.size()), entry + kScanStart);
  EXPECT_NE(got.find("(201)555-0102"), std::string::npos);
}

TEST_F(GlobalSearchTest, AbortStopsAfterTheCurrentRecord) {
  UseSampleDatabase();
  struct Case {
    const char* what;
    std::string callerKeys;  // after the variables
    int sysopKey;            // 0: none
  };
  const Case cases[] = {
      {"A from the caller", "A", 0},
      {"a from the caller", "a", 0},
      {"Escape from the caller", "\x1b", 0},
      {"a on the local keyboard", "", BiosWordOfChar('a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Record 1 matches, yet nothing is browsed: the abort drops the matches.
    platform().CallerSends(" alice\r\r" + c.callerKeys);
    if (c.sysopKey) platform().SysopPresses(c.sysopKey);
    platform().CallerSendsWhen("You did not specify", " ");
    EXPECT_EQ(Capture([&] { Search(); }), Entry("ALICE") + kScanStart + kNoVariables);
    EXPECT_EQ(outcome.why, SearchOutcome::Why::kScanAborted);
    EXPECT_EQ(outcome.BrowseCount, 0);
  }
}

TEST_F(GlobalSearchTest, KeysThatCameTogetherAreTakenAtOneLookAndOnlyTheAbortCounts) {
  // Ten records: the progress marks would follow records 2, 5 and 6.
  WriteBoards(10);
  // Five keys that do nothing, then the abort, all there at the first record's look: the scan
  // stops after record 1, before any mark.
  platform().CallerSends(" board\r\rxyz12A");
  platform().CallerSendsWhen("You did not specify", " ");
  std::string got = Capture([&] { Search(); });
  EXPECT_EQ(outcome.why, SearchOutcome::Why::kScanAborted);
  EXPECT_EQ(got, Entry("BOARD") + kScanStart + kNoVariables);
  // Keys that do nothing are lost: the scan runs to its end and browses its matches.
  platform().CallerSends(" board\r\rxyz12");
  platform().CallerSendsWhen("Direction: ", "Q");
  Capture([&] { Search(); });
  EXPECT_EQ(outcome.BrowseCount, 10);
}

TEST_F(GlobalSearchTest, AKeyStopsTheScanWithinItsBoundOnAFastLineAndOnASlowOne) {
  // 3000 records, none matching: a dot every 50, the first mark at 750. The caller's A comes
  // with the ninth dot.
  WriteBoards(3000);
  struct Case {
    const char* what;
    int64_t writeMillis;  // the clock moves on this much at each write
    int mostDotsAfter;    // what the scan may still print before it stops
  };
  const Case cases[] = {
      // No time passes: the look within 64 records, which may hold one more dot.
      {"a line that takes every write at once", 0, 1},
      // Each write takes 6 ms: the look comes within 2 ms of the key, before the next dot.
      {"a line that takes 6 ms a write", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform().line->writeMillis = c.writeMillis;
    platform().CallerSends(" zzz\r\r");
    platform().CallerSendsWhen(kScanStart + ".........", "A");
    std::string got = Capture([&] { outcome = GlobalSearchAll(io, 3000, services); });
    EXPECT_EQ(outcome.why, SearchOutcome::Why::kScanAborted);
    const std::size_t start = got.find(kScanStart);
    ASSERT_NE(start, std::string::npos);
    const std::string progress = got.substr(start + kScanStart.size());
    EXPECT_GE(progress.size(), 9u);
    EXPECT_LE(progress.size(), 9u + c.mostDotsAfter) << progress;
    EXPECT_EQ(progress.find_first_not_of('.'), std::string::npos) << progress;
  }
}

TEST_F(GlobalSearchTest, NoVariablesMeansNoScanAndNoFile) {
  UseSampleDatabase();
  std::filesystem::remove(kDatabaseFile);
  platform().CallerSends("  \r ");
  EXPECT_EQ(Capture([&] { Search(); }), kCaution + kSearchVariablesHelp + kBeforeVariablePrompts +
                                            Answer(1, " ") + kNoVariables);
}

TEST_F(GlobalSearchTest, LockedRecordKeepsThePreviousRecord) {
  UseSampleDatabase();
  LockHolder lock(kDatabaseFile, 1 * kListingRecordLength, kListingRecordLength);  // record 2
  ASSERT_TRUE(lock.locked());
  platform().CallerSends(" alice\r\r");
  platform().CallerSendsWhen("Direction: ", "Q");
  Capture([&] { Search(); });
  EXPECT_EQ(Browsed(outcome), (std::vector<int16_t>{1, 2}));
}

TEST_F(GlobalSearchTest, MoreThan5000Matches) {
  WriteBoards(6000);
  platform().CallerSends(" board\r\r");
  platform().CallerSendsWhen("Direction: ", "Q");
  std::string got = Capture([&] { Search(); });
  EXPECT_EQ(outcome.BrowseCount, 6000);
  EXPECT_EQ(outcome.BrowseList[6000], 6000);
  EXPECT_NE(got.find("(201)555-10001"), std::string::npos);
}

TEST_F(GlobalSearchTest, DatabaseShortenedOrGoneIsAFatalError) {
  UseSampleDatabase();
  WriteBytes(kDatabaseFile, EncodeRecords(SampleBoards()).substr(0, 3 * kListingRecordLength));
  platform().CallerSends(" board\r\r");
  try {
    GlobalSearchAll(io, counts.DatabaseRecordCount, services);
    ADD_FAILURE() << "a read past the end of the shortened database went through";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrBadRecordNumber);
  }
  std::filesystem::remove(kDatabaseFile);
  platform().CallerSends(" board\r\r");
  try {
    GlobalSearchAll(io, counts.DatabaseRecordCount, services);
    ADD_FAILURE() << "a missing database went unnoticed";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), kErrFileNotFound);
  }
}

}  // namespace
}  // namespace dex::testing
