// The modem-class searches over the class indexes.
#pragma once

namespace dex {

class BoardServices;
class Browser;
class DoorIo;
struct DatabaseCounts;

// The 9600-baud menu over 9600.idx and the six brand and protocol indexes, until 0 or Escape.
void Search9600Menu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                    const BoardServices& services);
// The 2400 MNP menu over 2400mnp.idx, until 0 or Escape.
void SearchMnpMenu(DoorIo& io, Browser& browser, const DatabaseCounts& counts,
                   const BoardServices& services);

}  // namespace dex
