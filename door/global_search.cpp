// The global search: the caller's search variables tested against every record of the
// database, with the caution screen, the progress marks and the abort key.
#include "door/global_search.h"

#include <vector>

#include "base/colours.h"
#include "door/database.h"
#include "door/print_helpers.h"
#include "drivers/keys.h"
#include "drivers/platform.h"
#include "kit/shared_files.h"

namespace dex {

namespace {

void ShowProgressMark(DoorIo& io, const char* mark) {
  io.PrintColour(kBrightGreen);
  io.PrintText(mark, io.BeepersOn, 0);
  io.PrintColour(kBrightWhite);
}

// The scan's look for a key (the one poll that keeps the clock, the time limit and the sysop's
// keys alive and can stop the scan) costs more than matching a record, so it is spaced out:
// at the first record and the last, every kLookRecords records, and sooner once kLookMillis
// have passed since the last look (the clock read every kClockRecords records), as when a slow
// line holds up the progress marks. A key waits for no more than the larger of the two.
class KeyLook {
 public:
  static constexpr int32_t kLookRecords = 64;
  static constexpr int32_t kClockRecords = 16;
  static constexpr int64_t kLookMillis = 2;

  KeyLook(Platform& clock, int32_t last) : clock_(clock), last_(last) {}

  bool Due(int32_t i) {
    if (i != 1 && i != last_ && i - lookedAt_ < kLookRecords &&
        (i % kClockRecords != 0 || clock_.MonotonicMillis() - lookedAtMillis_ < kLookMillis)) {
      return false;
    }
    lookedAt_ = i;
    lookedAtMillis_ = clock_.MonotonicMillis();
    return true;
  }

 private:
  Platform& clock_;
  const int32_t last_;
  int32_t lookedAt_ = 0;
  int64_t lookedAtMillis_ = 0;
};

// Takes the keys that have come since the last look: true when one of them stops the scan (A,
// a or Esc); the others are lost. Bounded, so that a caller who never stops sending cannot
// hold the scan here.
bool AbortKeyCame(DoorIo& io) {
  constexpr int kMostKeys = 64;
  for (int k = 0; k < kMostKeys; ++k) {
    Key key = io.GetKey();
    // An Esc stops the scan at once, not after its window.
    if (key.Idle()) key = io.TakeArrivingKey();
    if (key.Is('A') || key.Is('a') || key.Is(kKeyEscape)) return true;
    if (key.Idle()) return false;
  }
  return false;
}

}  // namespace

SearchOutcome GlobalSearchAll(DoorIo& io, int32_t DatabaseRecordCount,
                              const BoardServices& services) {
  const SearchVariableSet variables = EnterSearchVariables(io, true);
  if (variables.SearchVariableCount == 0) {
    return SearchOutcome::Because(SearchOutcome::Why::kNoVariablesGiven);
  }
  int32_t MatchCount = 0;
  const int32_t n = DatabaseRecordCount;
  const int32_t quarter = n / 4;
  const int32_t half = n / 2;
  const int32_t threeQuarter = 3 * quarter;
  io.NewLines(2);
  io.PrintColour(kBrightWhite);
  io.PrintText("Building Index ", 0, 0);
  std::vector<int16_t> found(1, 0);
  if (n > 0) {
    found.resize(static_cast<std::size_t>(n) + 1);
    RecordFile database(kDatabaseFile, kListingRecordLength);
    RecordBlocks records(database);
    // The current record as the matching reads it, folded straight from its bytes.
    SearchText CurrentRecord;
    KeyLook look(io.kit.console.platform(), n);
    for (int32_t i = 1; i <= n; ++i) {
      // A record that another process holds is passed over: the record keeps what it had.
      if (const unsigned char* bytes = records.Record(i)) CurrentRecord.Fold(bytes);
      if (CurrentRecord.BoardMatches(i, services, variables)) {
        found[static_cast<std::size_t>(++MatchCount)] = static_cast<int16_t>(i);
      }
      if (look.Due(i) && AbortKeyCame(io)) {
        return SearchOutcome::Because(SearchOutcome::Why::kScanAborted);
      }
      if (i % 50 == 0) io.PrintText(".", 0, 0);
      if (i == quarter) ShowProgressMark(io, "1/4");
      if (i == half) ShowProgressMark(io, "1/2");
      if (i == threeQuarter) ShowProgressMark(io, "3/4");
    }
  }
  return SearchOutcome::Found(std::move(found), MatchCount);
}

}  // namespace dex
