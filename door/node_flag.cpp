// This node's node-in-use flag: while it exists, dexbuild will not rebuild the database.
#include "door/node_flag.h"

#include "base/error.h"
#include "door/door_state.h"
#include "drivers/files.h"
#include "kit/session.h"
#include "listing/formats.h"

namespace dex {

bool WriteNodeFlag() {
  return WriteWholeFile(Door.NodeFlagFile, NodeFlagText(DoorSession.node));
}

void RaiseNodeFlag() {
  if (!WriteNodeFlag())
    throw Error(kErrPathAccess, "cannot create the node flag " + Door.NodeFlagFile);
}

void RemoveNodeFlag() {
  if (!Door.NodeFlagFile.empty() && !FileMissing(Door.NodeFlagFile)) DeleteFile(Door.NodeFlagFile);
}

}  // namespace dex
