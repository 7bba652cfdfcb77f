// The global search: the search variables tested against every record of the database.
#pragma once

namespace dex {

// Caution and variables, then the scan of the whole database with its progress marks; "A" (or
// Escape) stops it. Browses the matches or shows the fitting notice.
void GlobalSearchAll();

}  // namespace dex
