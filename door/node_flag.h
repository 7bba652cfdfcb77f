// This node's node-in-use flag: while it exists, dexbuild will not rebuild the database.
#pragma once

namespace dex {

// Creates the flag NodeFlagFile (overwriting an old one) with its two lines. False when it
// cannot be written.
bool WriteNodeFlag();
// WriteNodeFlag, and an Error naming the flag when it cannot be written.
void RaiseNodeFlag();
// Deletes the flag when it is there.
void RemoveNodeFlag();

}  // namespace dex
