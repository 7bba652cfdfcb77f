// The primary search menu and the area-code search.
#pragma once

namespace dex {

class BoardServices;
class Browser;
class DoorIo;
struct DatabaseCounts;

// The menu of the four searches, and a fifth, the boards reachable over the internet, when the
// database holds any; until the caller chooses 0 (or Escape).
void PrimarySearchMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                       const BoardServices& services);

}  // namespace dex
