#include "builder/indexes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dex {

namespace {

// The 14 bytes of phone as two big-endian integers, so that comparing the integers compares the
// bytes as unsigned values; the listing position breaks ties, which keeps the sort stable.
struct SortKey {
  uint64_t high;  // bytes 1 to 8
  uint64_t low;   // bytes 9 to 14, then the position in 16 bits
  bool operator<(const SortKey& other) const {
    return high != other.high ? high < other.high : low < other.low;
  }
};

uint64_t BigEndian(const char* bytes, std::size_t count) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < count; ++i)
    v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

}  // namespace

SortedDatabase SortByPhone(const std::vector<ListingRecord>& boards) {
  static_assert(kPhoneWidth == 14);
  SortedDatabase db;
  db.reserve(boards.size());
  if (boards.size() > 0xFFFF) {  // positions do not fit the key: the plain stable sort
    for (const ListingRecord& r : boards)
      db.push_back(&r);
    std::stable_sort(db.begin(), db.end(), [](const ListingRecord* a, const ListingRecord* b) {
      return std::memcmp(a->phone.data(), b->phone.data(), kPhoneWidth) < 0;
    });
    return db;
  }
  std::vector<SortKey> keys;
  keys.reserve(boards.size());
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const char* phone = boards[i].phone.data();
    keys.push_back({BigEndian(phone, 8), (BigEndian(phone + 8, 6) << 16) | i});
  }
  std::sort(keys.begin(), keys.end());
  for (const SortKey& k : keys)
    db.push_back(&boards[k.low & 0xFFFF]);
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
