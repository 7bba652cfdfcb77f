// The modem-class searches over the class indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dex {

// The 9600-baud menu over 9600.idx and the six brand and protocol indexes, until 0 or Escape.
void Search9600Menu();
// The 2400 MNP menu over 2400mnp.idx, until 0 or Escape.
void SearchMnpMenu();
// A whole class index (count entries) into BrowseList, after the building notice; nothing when
// count is 0.
void LoadClassIndex(const std::string& fileName, int32_t count);

// Reads entries 1 ... count of a modem-class index into list slots 1 ... kept, lock/read/unlock
// per entry. An entry naming a record outside 1 ... DatabaseRecordCount is skipped; an entry
// whose read another process blocks keeps the previous entry's value. Opens nothing when count
// is 0. Returns the number of slots kept.
int32_t ReadClassIndex(const std::string& fileName, int32_t count, std::vector<int16_t>& list);

}  // namespace dex
