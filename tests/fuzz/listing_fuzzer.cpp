// The list readers on any bytes, and (when bit 0 of byte 0 is set) a whole dexbuild of them in
// a node directory. Bits 2 and 3 choose the format: 0 the PCBoard listing, 1 the guide's CSV,
// 2 a SyncTERM directory, 3 an FTN nodelist (bit 4: its text taken as UTF-8). With bit 1 every
// tab stands for 40,000 blanks, so that small inputs make the over-long lines the parser reads
// in parts. A list either reads or is refused with the builder's error; a board's fields are cut
// at their widths, and a board of today's lists holds no control byte, valid services and at
// least one source, whose side-file record decodes as it was encoded. A build that succeeds
// leaves exactly the boards read, sorted by phone, with each index describing that database and
// (today's lists) a side file that belongs to it; one that fails leaves no update flag behind.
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
#include "builder/board_fields.h"
#include "builder/boards.h"
#include "builder/cp437_text.h"
#include "builder/dexbuild.h"
#include "builder/guide_csv.h"
#include "builder/list_input.h"
#include "builder/nodelist.h"
#include "builder/parser.h"
#include "builder/syncterm_list.h"
#include "listing/formats.h"
#include "listing/side_file.h"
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

// Today's list `kind` read on its own: the records in the order they were added, or nothing
// when the reader refused the list.
std::optional<std::vector<ListingRecord>> ReadTodaysList(dex::ListKind kind, std::string_view bytes,
                                                         bool utf8) {
  using namespace dex;
  BoardList boards(true);
  ListReading reading;
  reading.shownPath = "LIST";
  reading.utf8 = utf8;
  int last = 0;
  reading.onEntry = [&](int count) {
    Check(count == last + 1, "entry counts not one by one");
    last = count;
  };
  LineReader reader(std::vector<char>(bytes.begin(), bytes.end()), reading.shownPath);
  try {
    if (kind == ListKind::kGuideCsv) {
      ReadGuideCsv(reader, boards, reading);
    } else if (kind == ListKind::kSyncterm) {
      ReadSynctermList(reader, boards, reading);
    } else {
      ReadNodelist(reader, std::nullopt, boards, reading);
    }
  } catch (const Error& error) {
    Check(std::strlen(error.what()) > 0, "a refusal without a message");
    return std::nullopt;
  }
  const std::vector<ListingRecord>& records = boards.records();
  Check(records.size() <= static_cast<std::size_t>(kMaxRecords), "more boards than record numbers");
  Check(reading.warnings.size() <= ListReading::kMaxWarnings, "warnings beyond their bound");
  Check(static_cast<int>(records.size()) + reading.notForCallers + reading.merged <= last,
        "more boards than entries");
  SideFile side;
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (char c : std::string_view(records[i].phone.data(), sizeof(ListingRecord))) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 0x20 && b != 0x7F, "a control byte in a record of today's lists");
    }
    SideRecord record;
    boards.FillSideRecord(i, record);
    Check(!record.sources.empty(), "a board without a source");
    for (const Service& s : record.services) {
      Check(s.port != 0 && HostFault(s.host) == nullptr, "a service that is none");
    }
    side.records.push_back(record);
  }
  side.lists = {{kind, "LIST"}};
  side.header.databaseLength = records.size() * kListingRecordLength;
  Check(DecodeSideFile(EncodeSideFile(side), "LIST.SVC").records == side.records,
        "side records do not come back as they were encoded");
  return records;
}

// A build of today's list: the records of dialdex.rnd are the ones read, in phone order, the
// indexes describe them and the side file belongs to them.
void CheckTodaysBuild(const std::vector<ListingRecord>& read) {
  using namespace dex;
  const std::string rnd = dex::fuzzing::ReadBytes(kDatabaseFile);
  Check(rnd.size() == read.size() * kListingRecordLength, "dialdex.rnd is not the boards read");
  std::vector<ListingRecord> built;
  for (std::size_t at = 0; at < rnd.size(); at += kListingRecordLength)
    built.push_back(DecodeListingRecord(reinterpret_cast<const unsigned char*>(rnd.data() + at)));
  auto bytes = [](const ListingRecord& r) { return std::string(r.phone.data(), sizeof r); };
  std::vector<std::string> a, b;
  for (const auto& r : built)
    a.push_back(bytes(r));
  for (const auto& r : read)
    b.push_back(bytes(r));
  for (std::size_t i = 1; i < a.size(); ++i)
    Check(a[i - 1].substr(0, kPhoneWidth) <= a[i].substr(0, kPhoneWidth), "not in phone order");
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  Check(a == b, "dialdex.rnd does not hold the boards read");
  for (const auto& [name, file] : dex::fuzzing::DatabaseFiles(built))
    Check(dex::fuzzing::ReadBytes(name) == file, name + " does not describe dialdex.rnd");
  const SideFile side = DecodeSideFile(dex::fuzzing::ReadBytes(kSideFile), "DIALDEX.SVC");
  Check(SideFileBelongsTo(side.header, rnd.size(), DatabaseFingerprint(rnd)),
        "the side file does not belong to dialdex.rnd");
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
  const unsigned format = (data[0] >> 2) & 3;

  if (format != 0) {
    const dex::ListKind kind = format == 1   ? dex::ListKind::kGuideCsv
                               : format == 2 ? dex::ListKind::kSyncterm
                                             : dex::ListKind::kNodelist;
    (void)ReadTodaysList(kind, listing, (data[0] & 16) != 0);
    (void)dex::LooksLikeNodelist(listing);
    (void)dex::LooksLikeSynctermList(listing);
    (void)dex::IsGuideCsvHeader(listing.substr(0, listing.find('\n')));
    if ((data[0] & 1) == 0) return 0;
    // The build reads the list as its encoding says, after a byte-order mark.
    std::string_view text = dex::WithoutByteOrderMark(listing);
    dex::Utf8Check utf8;
    utf8.Add(text);
    std::optional<std::vector<ListingRecord>> read = ReadTodaysList(kind, text, utf8.IsUtf8Text());
    dex::fuzzing::NodeDir();
    dex::fuzzing::EmptyNodeDir();
    dex::fuzzing::WriteBytes("LIST", listing);
    std::ostringstream out, err;
    int status;
    {
      dex::BuildScreen screen(out, &err, false);
      dex::BuildSettings settings;
      settings.dir = dex::fuzzing::NodeDir();
      settings.date = "02-16-1990";
      status =
          dex::RunDexBuild({"--format", dex::ListKindName(kind), dex::fuzzing::NodeDir() + "/LIST"},
                           screen, settings);
      screen.Finish();
    }
    if (status == dex::kExitBuilt) {
      Check(read.has_value(), "a build of a list the reader refuses");
      CheckTodaysBuild(*read);
    } else {
      Check(status == dex::kExitFailed, "a build ended with status " + std::to_string(status));
      Check(!std::filesystem::exists(dex::kDatabaseFile), "a failed build left a database");
      Check(!std::filesystem::exists(dex::kUpdateFlagFile), "a failed build left the update flag");
    }
    return 0;
  }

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
    status = dex::RunDexBuild({"--format", "pcboard", dex::fuzzing::NodeDir() + "/PCB.LST"}, screen,
                              settings);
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
