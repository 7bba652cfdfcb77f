// A listing database for tests, written with the listing codecs: records, the sample boards, and
// the bytes of the ten files the builder writes for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "tests/support/files.h"

namespace dex::testing {

inline ListingRecord MakeRecord(const std::string& phone, const std::string& name,
                                const std::string& hours, const std::string& baud) {
  ListingRecord record;
  SetField(record.phone, phone);
  SetField(record.bbsSysopName, name);
  SetField(record.hoursFeatures, hours);
  SetField(record.baudSupport, baud);
  return record;
}

// A small database in phone order: three area codes, every modem class at least once.
inline std::vector<ListingRecord> SampleBoards() {
  return {
      MakeRecord("(201)555-0101", "FIRST BOARD / ALICE ADAMS", "24 HRS  FILES", "12/24/96-HAY"),
      MakeRecord("(201)555-0102", "SECOND BOARD / BOB BROWN", "NIGHTS", "3/12/24"),
      MakeRecord("(201)555-0103", "THIRD BOARD / CAROL CLARK", "24 HRS", "24 MNP"),
      MakeRecord("(212)555-0201", "FOURTH BOARD / DAN DAVIS", "WEEKENDS", "12/24/96-USR"),
      MakeRecord("(212)555-0202", "FIFTH BOARD / EVE EVANS", "24 HRS  MESSAGES", "24/96-MIC"),
      MakeRecord("(212)555-0203", "SIXTH BOARD / FRANK FOX", "24 HRS", "24/96-EVI"),
      MakeRecord("(313)555-0301", "SEVENTH BOARD / GINA GRAY", "24 HRS  GAMES", "24/96-TEL"),
      MakeRecord("(313)555-0302", "EIGHTH BOARD / HAL HILL", "EVENINGS", "24/96/32"),
  };
}

// The items encoded one after another, `length` bytes each.
template <typename Item, typename Encode>
std::string EncodeEach(const std::vector<Item>& items, std::size_t length, Encode encode) {
  std::string bytes(items.size() * length, '\0');
  for (std::size_t i = 0; i < items.size(); ++i)
    encode(items[i], reinterpret_cast<unsigned char*>(bytes.data() + i * length));
  return bytes;
}

// dialdex.rnd of these records.
inline std::string EncodeRecords(const std::vector<ListingRecord>& records) {
  return EncodeEach(records, kListingRecordLength, [](const ListingRecord& r, unsigned char* out) {
    EncodeListingRecord(r, out);
  });
}

// areacode.idx of these entries.
inline std::string EncodeAreaCodeIndex(const std::vector<AreaCodeEntry>& entries) {
  return EncodeEach(entries, kAreaCodeEntryLength, [](const AreaCodeEntry& e, unsigned char* out) {
    EncodeAreaCodeEntry(e, out);
  });
}

// A class index of these record numbers.
inline std::string EncodeRecordIndex(const std::vector<int16_t>& numbers) {
  return EncodeEach(numbers, kRecordIndexEntryLength,
                    [](int16_t n, unsigned char* out) { EncodeInt16(n, out); });
}

// The ten database files (dialdex.rnd, areacode.idx, the eight class indexes in the order of
// kModemClasses) as the builder writes them for records in phone order: an area-code entry for
// each run of one code, each record in the index of every class whose key its baud field holds.
inline std::vector<std::pair<std::string, std::string>> DatabaseFiles(
    const std::vector<ListingRecord>& records) {
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back(kDatabaseFile, EncodeRecords(records));
  std::vector<AreaCodeEntry> entries;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string_view code = AreaCodeOf(records[i]);
    if (i > 0 && AreaCodeOf(records[i - 1]) == code) continue;
    AreaCodeEntry entry;
    entry.firstRecord = static_cast<int16_t>(i + 1);
    code.copy(entry.areaCode.data(), 3);
    entries.push_back(entry);
  }
  files.emplace_back(kAreaCodeIndexFile, EncodeAreaCodeIndex(entries));
  for (const auto& modemClass : kModemClasses) {
    std::vector<int16_t> numbers;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (BaudFieldHas(records[i], modemClass.key)) numbers.push_back(static_cast<int16_t>(i + 1));
    }
    files.emplace_back(modemClass.fileName, EncodeRecordIndex(numbers));
  }
  return files;
}

// The ten files in the current directory.
inline void WriteDatabaseFiles(const std::vector<ListingRecord>& records) {
  for (const auto& [name, bytes] : DatabaseFiles(records))
    WriteBytes(name, bytes);
}

}  // namespace dex::testing
