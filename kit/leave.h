// The kit's two ways out of a session; both end the program and never return.
#pragma once

namespace dex {

// The one orderly exit (time up, silence, the sysop's throw-back, the door's own quit): the
// goodbye, a second for it to leave, the port closed with the call kept, back to the board.
[[noreturn]] void ReturnToBoard();
// The caller is gone (the serial driver found no carrier): the port closed, the session made
// local so the message stays on the local screen, and the end at once.
[[noreturn]] void LostCarrier();

}  // namespace dex
