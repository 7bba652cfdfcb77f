// The browser: the one place where callers read listings.
#pragma once

#include <cstdint>

namespace dex {

// Shows the records of BrowseList slots 1 ... BrowseCount (set by the caller) one at a time and
// acts on the caller's keys until Q, q or Escape. A step outside the list (an empty list's first
// step) ends the session with the end-of-file notice.
void BrowseRecords();
// The status line below a record: the keys, the direction and "(position of count)".
void ShowBrowseStatus(int32_t position, int32_t count);

}  // namespace dex
