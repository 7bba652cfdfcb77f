// The main menu: browse, search, statistics, colour and bells, help, and the way out.
#pragma once

namespace dex {

// Draws the menu and acts on choices until the caller chooses 0 (or Escape).
void MainMenu();

}  // namespace dex
