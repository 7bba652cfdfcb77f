// dexscanfloor DATABASE: what a whole-database scan costs at the least, for bench/door_bench.sh.
// Times, over every record of DATABASE: (1) the records read as the door's scans read them, a
// block at a time under one lock (RecordBlocks), and (2) the same with each record's search text
// folded and searched for one variable, as the global search does, without any output or poll.
// Prints milliseconds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "base/clock.h"
#include "base/text.h"
#include "kit/shared_files.h"
#include "listing/formats.h"

namespace {

constexpr std::string_view kVariable = "CASTLE";  // the benchmark's search variable

// Records read, and how many of them match (when matching).
double ScanMillis(const char* database, bool match, long* matches) {
  const int64_t start = dex::MonotonicNowNanos();
  dex::RecordFile file(database, dex::kListingRecordLength);
  dex::RecordBlocks records(file);
  constexpr std::size_t kText = dex::kPhoneWidth + dex::kNameWidth + dex::kHoursWidth;
  char text[kText];
  *matches = 0;
  for (long k = 1; k <= file.count(); ++k) {
    const unsigned char* bytes = records.Record(k);
    if (bytes == nullptr || !match) continue;
    dex::UpperAsciiInto(reinterpret_cast<const char*>(bytes), kText, text);
    if (std::string_view(text, kText).find(kVariable) != std::string_view::npos) ++*matches;
  }
  return static_cast<double>(dex::MonotonicNowNanos() - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dexscanfloor DATABASE\n");
    return 2;
  }
  try {
    long matches = 0;
    ScanMillis(argv[1], true, &matches);  // warm the page cache
    std::printf("block reads %.1f\n", ScanMillis(argv[1], false, &matches));
    std::printf("block reads and matching %.1f\n", ScanMillis(argv[1], true, &matches));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dexscanfloor: %s\n", error.what());
    return 2;
  }
  return 0;
}
