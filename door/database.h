// What the door knows of its database for the whole session: the counts of the database and of
// each index, measured at start-up (door/startup.h MeasureDatabase) and read by the menus.
#pragma once

#include <array>
#include <cstdint>

#include "listing/modem_classes.h"

namespace dex {

struct DatabaseCounts {
  // Whole records of each file, 0 for a file that cannot be opened.
  int32_t DatabaseRecordCount = 0;
  int32_t AreaCodeIndexCount = 0;
  // The entries of each modem-class index by its ModemClassId: IndexCount[kClass9600] is the
  // count of 9600.idx, IndexCount[kClass2400Mnp] that of 2400mnp.idx.
  std::array<int32_t, kModemClassCount> IndexCount{};
};

}  // namespace dex
