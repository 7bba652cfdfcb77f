// The one way out for what the door shows: each text goes to the window of the local screen
// model (the platform's renderer draws it on the sysop's terminal) and then, when the kit says
// the caller gets it, to the caller's line. What the line will need on the way out (character
// set translation, telnet escaping, gathering small writes) belongs here, between the screen
// and ComSendString, so that the local screen keeps the door's CP437 bytes.
#pragma once

#include <string_view>

namespace dex {

// Writes text in the local window (WindowWrite), then, when toCaller is true, sends the same
// bytes to the caller with ComSendString, also when the text is empty (its carrier check).
void SinkWrite(std::string_view text, bool toCaller);

}  // namespace dex
