#include "builder/indexes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace dex {

namespace {

// A board's place in the sort: the 14 bytes of its phone and its position in the listing.
struct SortItem {
  std::array<unsigned char, kPhoneWidth> phone;
  // Sixteen bits reach position 65,535, which is why larger listings take another path in
  // SortByPhone.
  uint16_t position;
};

// For each byte, the classes whose key begins with it.
constexpr std::array<uint8_t, 256> kClassesByFirstByte = [] {
  std::array<uint8_t, 256> table{};
  for (std::size_t i = 0; i < kModemClasses.size(); ++i) {
    // Keys that share a first byte share a table slot, each with its own bit.
    table[static_cast<unsigned char>(kModemClasses[i].key[0])] |= static_cast<uint8_t>(1u << i);
  }
  return table;
}();
static_assert(kModemClasses.size() <= 8, "one bit per class in a byte");

// code must fit in the entry's areaCode, since it is copied whole.
void AddAreaCodeEntry(std::string& out, std::size_t recordNumber, std::string_view code) {
  AreaCodeEntry e;
  e.firstRecord = static_cast<int16_t>(recordNumber);
  std::copy(code.begin(), code.end(), e.areaCode.begin());
  unsigned char entry[kAreaCodeEntryLength];
  EncodeAreaCodeEntry(e, entry);
  out.append(reinterpret_cast<const char*>(entry), sizeof entry);
}

void AddRecordNumber(std::string& out, std::size_t recordNumber) {
  unsigned char entry[kRecordIndexEntryLength];
  EncodeInt16(static_cast<int16_t>(recordNumber), entry);
  out.append(reinterpret_cast<const char*>(entry), sizeof entry);
}

}  // namespace

namespace {

// The records record(0) ... record(n - 1) sorted stably by phone.
template <typename Record>
SortedDatabase RadixByPhone(std::size_t n, Record record) {
  static_assert(kPhoneWidth == 14);
  SortedDatabase db;
  db.reserve(n);
  if (n > 0xFFFF) {  // positions do not fit the key: the plain stable sort
    for (std::size_t i = 0; i < n; ++i)
      db.push_back(record(i));
    std::stable_sort(db.begin(), db.end(), [](const ListingRecord* a, const ListingRecord* b) {
      return std::memcmp(a->phone.data(), b->phone.data(), kPhoneWidth) < 0;
    });
    return db;
  }
  // A radix sort from the last byte of the phone to the first, each pass stable, so that
  // boards with equal phones keep their listing order. A byte that is the same in every phone
  // (the parentheses, the blank and the hyphen of "(201) 555-0101") takes no pass.
  std::vector<SortItem> items(n), moved(n);
  std::array<std::array<std::size_t, 256>, kPhoneWidth> counts{};
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(items[i].phone.data(), record(i)->phone.data(), kPhoneWidth);
    items[i].position = static_cast<uint16_t>(i);
    for (std::size_t b = 0; b < kPhoneWidth; ++b)
      ++counts[b][items[i].phone[b]];
  }
  for (std::size_t b = kPhoneWidth; b-- > 0;) {
    auto& count = counts[b];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;
    std::size_t next = 0;
    for (std::size_t& c : count)
      next += std::exchange(c, next);  // each byte's first place
    for (const SortItem& item : items)
      moved[count[item.phone[b]]++] = item;
    items.swap(moved);
  }
  for (const SortItem& item : items)
    db.push_back(record(item.position));
  return db;
}

}  // namespace

SortedDatabase SortByPhone(const std::vector<ListingRecord>& boards) {
  return RadixByPhone(boards.size(), [&](std::size_t i) { return &boards[i]; });
}

SortedDatabase SortByPhone(const SortedDatabase& records) {
  return RadixByPhone(records.size(), [&](std::size_t i) { return records[i]; });
}

std::string AreaCodeIndexBytes(const SortedDatabase& db, const std::function<void(int)>& onEntry) {
  std::string out;
  if (db.empty()) return out;
  std::string_view previous = AreaCodeOf(*db[0]);
  AddAreaCodeEntry(out, 1, previous);
  int count = 1;
  for (std::size_t i = 1; i < db.size(); ++i) {
    std::string_view code = AreaCodeOf(*db[i]);
    // Compares with the preceding record only, so a code that returns after another one gets a
    // second entry.
    if (code != previous) {
      ++count;
      if (onEntry) onEntry(count);
      AddAreaCodeEntry(out, i + 1, code);
      previous = code;
    }
  }
  return out;
}

std::string ClassIndexBytes(const SortedDatabase& db, std::string_view key,
                            const std::function<void(int)>& onEntry) {
  std::string out;
  int count = 0;
  for (std::size_t i = 0; i < db.size(); ++i) {
    if (!BaudFieldHas(*db[i], key)) continue;
    ++count;
    if (onEntry) onEntry(count);
    AddRecordNumber(out, i + 1);
  }
  return out;
}

unsigned ModemClassesOf(const ListingRecord& record) {
  // Most boards of today's lists have no modem text: no walk for them (the 17 bytes read as two
  // words and a byte, not by a call).
  static_assert(kBaudWidth == 17);
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  uint64_t head, middle;
  std::memcpy(&head, record.baudSupport.data(), 8);
  std::memcpy(&middle, record.baudSupport.data() + 8, 8);
  if (head == kBlanks && middle == kBlanks && record.baudSupport[16] == ' ') return 0;
  const std::string_view field = FieldView(record.baudSupport);
  unsigned found = 0;
  for (std::size_t at = 0; at < field.size(); ++at) {
    unsigned candidates = kClassesByFirstByte[static_cast<unsigned char>(field[at])] & ~found;
    while (candidates != 0) {
      const auto i = static_cast<std::size_t>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      std::string_view key = kModemClasses[i].key;
      if (field.substr(at, key.size()) == key) found |= 1u << i;
    }
  }
  return found;
}

// Records must come in database order. previousCode_ is a view, not a copy, so the characters it
// refers to must remain until the next call.
void IndexBuilder::Add(const ListingRecord& record, std::size_t recordNumber) {
  std::string_view code = AreaCodeOf(record);
  // Record 1 opens a run whatever previousCode_ holds.
  if (recordNumber == 1 || code != previousCode_) {
    AddAreaCodeEntry(files_.areaCodes, recordNumber, code);
    previousCode_ = code;
  }
  for (unsigned classes = ModemClassesOf(record); classes != 0; classes &= classes - 1) {
    AddRecordNumber(files_.classes[static_cast<std::size_t>(std::countr_zero(classes))],
                    recordNumber);
  }
}

}  // namespace dex
