// This node's node-in-use flag, NodeFlagFile: raised with its two lines and held (a shared lock,
// listing/flag_files.h) while the caller is inside. While a door holds it, dexbuild will not
// rebuild the database; one that no door holds is stale.
#pragma once

#include <string>

namespace dex {

// Raises the flag and holds it until the program ends. False, with the reason in *reason, when
// it cannot be made or written.
bool WriteNodeFlag(std::string* reason = nullptr);
// WriteNodeFlag, and an Error naming the flag and the reason when it cannot be made.
void RaiseNodeFlag();
// One of the door's own exits: removes the flag unless another door on this node holds it.
void RemoveNodeFlag();

}  // namespace dex
