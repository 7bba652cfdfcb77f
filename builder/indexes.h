// The nine indexes, derived from the sorted database.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/formats.h"
#include "listing/modem_classes.h"

namespace dex {

// The database in record order: record k (from 1) is db[k - 1].
using SortedDatabase = std::vector<const ListingRecord*>;

// Sorts the boards by the 14 bytes of phone compared as unsigned bytes; boards with equal
// phones keep their listing order.
SortedDatabase SortByPhone(const std::vector<ListingRecord>& boards);
// The same for records given by their addresses, in their order.
SortedDatabase SortByPhone(const SortedDatabase& records);

// areacode.idx: one entry per run of records with the same characters 2 to 4 of phone.
// onEntry is called with the entry count for every entry after the first. N = 0 gives none.
std::string AreaCodeIndexBytes(const SortedDatabase& db, const std::function<void(int)>& onEntry);

// A modem-class index: the number of every record whose 17-byte baudSupport holds key
// (case-sensitive). onEntry is called with the entry count after each entry.
std::string ClassIndexBytes(const SortedDatabase& db, std::string_view key,
                            const std::function<void(int)>& onEntry);

// The nine index files: the same bytes as AreaCodeIndexBytes and, for each class of
// kModemClasses in its order, ClassIndexBytes.
struct IndexFiles {
  std::string areaCodes;
  std::array<std::string, kModemClasses.size()> classes;
};

// The nine at once, in one pass a record at a time, for the pass that writes the database: each
// record is added while it is at hand.
class IndexBuilder {
 public:
  // Record number `recordNumber` (from 1, in database order).
  void Add(const ListingRecord& record, std::size_t recordNumber);
  IndexFiles& files() { return files_; }

 private:
  IndexFiles files_;
  std::string_view previousCode_;
};

// The classes whose key baudSupport holds, one bit per class of kModemClasses (bit i for
// class i), found in one walk over the 17 bytes.
unsigned ModemClassesOf(const ListingRecord& record);

}  // namespace dex
