// The one way out for what the door shows: each text goes to the window of the local screen
// model (the platform's renderer draws it on the sysop's terminal) and then, when the kit says
// the caller gets it, to the caller's line. Everything the caller receives passes here, so what
// the line will need on the way out (character set translation, telnet escaping) belongs here,
// in front of ComSendString, while the local screen keeps the door's CP437 bytes. The last
// stage, after ComSendString, gathers small writes into large ones in front of the line device
// (drivers/gathering_line.h).
#pragma once

#include <string_view>

namespace dex {

// Writes text in the local window (WindowWrite), then, when toCaller is true, sends the same
// bytes to the caller with ComSendString, also when the text is empty (its carrier check).
void SinkWrite(std::string_view text, bool toCaller);
// Bytes for the caller's terminal alone (the bell, the screen clear, the caller's copy of a text
// file): sent with ComSendString, never shown locally.
void SinkToCaller(std::string_view bytes);

}  // namespace dex
