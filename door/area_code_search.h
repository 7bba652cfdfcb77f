// The primary search menu and the area-code search.
#pragma once

namespace dex {

// The menu of the four searches, until the caller chooses 0 (or Escape).
void PrimarySearchMenu();

}  // namespace dex
