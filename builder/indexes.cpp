#include "builder/indexes.h"

#include <algorithm>
#include <cstring>

namespace dex {

SortedDatabase SortByPhone(const std::vector<ListingRecord>& boards) {
  SortedDatabase db;
  db.reserve(boards.size());
  for (const ListingRecord& r : boards)
    db.push_back(&r);
  std::stable_sort(db.begin(), db.end(), [](const ListingRecord* a, const ListingRecord* b) {
    return std::memcmp(a->phone.data(), b->phone.data(), kPhoneWidth) < 0;
  });
  return db;
}

std::string AreaCodeIndexBytes(const SortedDatabase& db, const std::function<void(int)>& onEntry) {
  std::string out;
  if (db.empty()) return out;
  unsigned char entry[kAreaCodeEntryLength];
  auto add = [&](std::size_t recordNumber, std::string_view code) {
    AreaCodeEntry e;
    e.firstRecord = static_cast<int16_t>(recordNumber);
    std::copy(code.begin(), code.end(), e.areaCode.begin());
    EncodeAreaCodeEntry(e, entry);
    out.append(reinterpret_cast<const char*>(entry), sizeof entry);
  };
  std::string_view previous = AreaCodeOf(*db[0]);
  add(1, previous);
  int count = 1;
  for (std::size_t i = 1; i < db.size(); ++i) {
    std::string_view code = AreaCodeOf(*db[i]);
    if (code != previous) {
      ++count;
      if (onEntry) onEntry(count);
      add(i + 1, code);
      previous = code;
    }
  }
  return out;
}

std::string ClassIndexBytes(const SortedDatabase& db, std::string_view key,
                            const std::function<void(int)>& onEntry) {
  std::string out;
  unsigned char entry[kRecordIndexEntryLength];
  int count = 0;
  for (std::size_t i = 0; i < db.size(); ++i) {
    if (!BaudFieldHas(*db[i], key)) continue;
    ++count;
    if (onEntry) onEntry(count);
    EncodeInt16(static_cast<int16_t>(i + 1), entry);
    out.append(reinterpret_cast<const char*>(entry), sizeof entry);
  }
  return out;
}

}  // namespace dex
