// This node's node-in-use flag, held while the caller is inside.
#include "door/node_flag.h"

#include "base/error.h"
#include "door/door_state.h"
#include "kit/session.h"
#include "listing/flag_files.h"
#include "listing/formats.h"

namespace dex {

bool WriteNodeFlag(std::string* reason) {
  std::string why;
  bool raised =
      Door.NodeFlag.Raise(FlagPath("", Door.NodeFlagFile), NodeFlagText(DoorSession.node), &why);
  if (reason != nullptr) *reason = why;
  return raised;
}

void RaiseNodeFlag() {
  std::string reason;
  if (!WriteNodeFlag(&reason)) {
    throw Error(kErrPathAccess, "cannot create the node flag " + Door.NodeFlagFile + ": " + reason);
  }
}

void RemoveNodeFlag() {
  if (Door.NodeFlagFile.empty()) return;
  if (!Door.NodeFlag.raised()) {
    // Not raised in this session: a flag left over from an earlier one, unless a door holds it.
    std::string ignored;
    RemoveStaleFlag(FlagPath("", Door.NodeFlagFile), &ignored);
    return;
  }
  Door.NodeFlag.RemoveUnlessHeld();
}

}  // namespace dex
