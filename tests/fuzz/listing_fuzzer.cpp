// The listing parser on any bytes, and (when bit 0 of byte 0 is set) a whole dexbuild of them in
// a node directory. With bit 1 every tab stands for 40,000 blanks, so that small inputs make the
// over-long lines the parser reads in parts. A listing either parses or is refused with the
// builder's error; a board's fields are cut at their widths. A build that succeeds leaves exactly
// the parsed boards, sorted by phone, with each index describing that database; one that fails
// leaves no update flag behind.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "builder/dexbuild.h"
#include "builder/parser.h"
#include "listing/formats.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::ListingRecord;
using dex::fuzzing::Check;

std::optional<dex::ParsedListing> Parse(std::string_view bytes) {
  int fd = memfd_create("listing", 0);
  Check(fd >= 0, "memfd_create failed");
  Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "cannot write the listing");
  lseek(fd, 0, SEEK_SET);
  std::FILE* in = fdopen(fd, "rb");
  Check(in != nullptr, "fdopen failed");
  int lastCount = 0;
  std::optional<dex::ParsedListing> parsed;
  try {
    parsed = dex::ParseListing(in, "LISTING", [&](int count) {
      Check(count == lastCount + 1, "board counts not one by one");
      lastCount = count;
    });
    Check(static_cast<int>(parsed->boards.size()) == lastCount, "board count not reported");
    Check(parsed->boards.size() <= static_cast<std::size_t>(dex::kMaxRecords),
          "more boards than record numbers");
  } catch (const dex::Error& error) {
    Check(std::strlen(error.what()) > 0, "a refusal without a message");
  }
  std::fclose(in);
  return parsed;
}

void CheckBuild(const dex::ParsedListing& parsed) {
  using namespace dex;
  std::string rnd = dex::fuzzing::ReadBytes(kDatabaseFile);
  Check(rnd.size() % kListingRecordLength == 0, "dialdex.rnd is not whole records");
  std::vector<ListingRecord> expected = parsed.boards;
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.phone.data(), b.phone.data(), kPhoneWidth) < 0;
  });
  auto files = dex::fuzzing::DatabaseFiles(expected);
  for (const auto& [name, bytes] : files)
    Check(dex::fuzzing::ReadBytes(name) == bytes, name + " does not match the parsed listing");
  Check(!std::filesystem::exists(kUpdateFlagFile), "the update flag is left after the build");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string stretched;
  if (data[0] & 2) {
    for (char c : input) {
      if (c == '\t') {
        stretched.append(40000, ' ');
      } else {
        stretched.push_back(c);
      }
    }
    input = stretched;
  }
  std::string_view listing = input;

  std::optional<dex::ParsedListing> parsed = Parse(listing);

  // The two lines of an entry, cut anywhere.
  std::size_t cut = listing.find('\n');
  std::string_view line1 = listing.substr(0, std::min(cut, listing.size()));
  std::string_view line2 =
      cut == std::string_view::npos ? std::string_view() : listing.substr(cut + 1);
  ListingRecord board = dex::BoardFromLines(line1, line2);
  (void)board;
  (void)dex::IsSeparatorLine(line1);

  if ((data[0] & 1) == 0) return 0;
  dex::fuzzing::NodeDir();
  dex::fuzzing::EmptyNodeDir();
  dex::fuzzing::WriteBytes("PCB.LST", listing);
  std::ostringstream out, err;
  int status;
  {
    dex::BuildScreen screen(out, &err, false);
    dex::BuildSettings settings;
    settings.dir = dex::fuzzing::NodeDir();
    settings.date = "02-16-1990";
    status = dex::RunDexBuild({dex::fuzzing::NodeDir() + "/PCB.LST"}, screen, settings);
    screen.Finish();
  }
  if (status == dex::kExitBuilt) {
    Check(parsed.has_value(), "a build of a listing the parser refuses");
    CheckBuild(*parsed);
  } else {
    Check(status == dex::kExitFailed, "a build ended with status " + std::to_string(status));
    Check(!std::filesystem::exists(dex::kDatabaseFile), "a failed build left a database");
    Check(!std::filesystem::exists(dex::kUpdateFlagFile), "a failed build left the update flag");
  }
  return 0;
}
