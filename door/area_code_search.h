// The primary search menu and the area-code search.
#pragma once

namespace dex {

class Browser;
class DoorIo;
struct DatabaseCounts;

// The menu of the four searches, until the caller chooses 0 (or Escape).
void PrimarySearchMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts);

}  // namespace dex
