// The main menu: browse, search, statistics, colour and bells, help, and the way out.
#pragma once

namespace dex {

class BoardServices;
class Browser;
class DoorIo;
struct DatabaseCounts;

// Draws the menu and acts on choices until the caller chooses 0 (or Escape).
void MainMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
              const BoardServices& services);

}  // namespace dex
