// The primary search menu and the area-code search.
#pragma once

#include <string>

namespace dex {

// The menu of the four searches, until the caller chooses 0 (or Escape).
void PrimarySearchMenu();
// The menu over the records of SelectedAreaCode (RangeFirst ... RangeLast), until 0 or Escape.
void AreaCodeSearchMenu();
// The records of the range whose baudSupport holds `pattern`, scanned into BrowseList.
void FilterRangeByBaud(const std::string& pattern);

}  // namespace dex
