// The modem-class searches over the class indexes.
#pragma once

namespace dex {

// The 9600-baud menu over 9600.idx and the six brand and protocol indexes, until 0 or Escape.
void Search9600Menu();
// The 2400 MNP menu over 2400mnp.idx, until 0 or Escape.
void SearchMnpMenu();

}  // namespace dex
