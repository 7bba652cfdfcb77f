// The global search: the search variables tested against every record of the database.
#pragma once

#include <cstdint>

#include "door/search_variables.h"

namespace dex {

class BoardServices;
class DoorIo;

// Caution and variables, then the scan of all `DatabaseRecordCount` records (their texts and
// their host names) with its progress marks; "A" (or Escape) stops it. The outcome: the
// matches, none, no variables, or stopped.
SearchOutcome GlobalSearchAll(DoorIo& io, int32_t DatabaseRecordCount,
                              const BoardServices& services);

}  // namespace dex
