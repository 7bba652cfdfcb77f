// dexscanfloor DATABASE: what a whole-database scan costs before any matching, for
// bench/door_bench.sh. Times, over every record of DATABASE, (1) the door's record read through
// RecordFile (lock, read, unlock), and (2) the same plus one poll of an idle pty per record,
// which is what the door's one GetKey per record costs a caller on a pty. Prints milliseconds.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/clock.h"
#include "kit/shared_files.h"
#include "listing/formats.h"

namespace {

double ScanMillis(const char* database, int lineFd) {
  const int64_t start = dex::MonotonicNowNanos();
  dex::RecordFile file(database, dex::kListingRecordLength);
  unsigned char buffer[dex::kListingRecordLength];
  for (long k = 1; k <= file.count(); ++k) {
    file.ReadRecord(k, buffer);
    if (lineFd >= 0) {
      pollfd line{lineFd, POLLIN, 0};
      poll(&line, 1, 0);
    }
  }
  return static_cast<double>(dex::MonotonicNowNanos() - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dexscanfloor DATABASE\n");
    return 2;
  }
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("dexscanfloor: openpty");
    return 2;
  }
  try {
    ScanMillis(argv[1], -1);  // warm the page cache
    std::printf("reads %.1f\n", ScanMillis(argv[1], -1));
    std::printf("reads+poll %.1f\n", ScanMillis(argv[1], slave));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dexscanfloor: %s\n", error.what());
    return 2;
  }
  close(master);
  close(slave);
  return 0;
}
