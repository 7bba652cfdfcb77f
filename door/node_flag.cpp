// This node's node-in-use flag, held while the caller is inside.
#include "door/node_flag.h"

#include "base/error.h"
#include "listing/formats.h"

namespace dex {

NodeFlag::NodeFlag(int node) : node_(node), name_(NodeFlagName(node)) {}

bool NodeFlag::WriteNodeFlag(std::string* reason) {
  std::string why;
  bool raised = flag_.Raise(FlagPath("", name_), NodeFlagText(node_), &why);
  if (reason != nullptr) *reason = why;
  return raised;
}

void NodeFlag::RaiseNodeFlag() {
  std::string reason;
  if (!WriteNodeFlag(&reason)) {
    throw Error(kErrPathAccess, "cannot create the node flag " + name_ + ": " + reason);
  }
}

void NodeFlag::RemoveNodeFlag() {
  if (!flag_.raised()) {
    // Not raised in this session: a flag left over from an earlier one, unless a door holds it.
    std::string ignored;
    RemoveStaleFlag(FlagPath("", name_), &ignored);
    return;
  }
  flag_.RemoveUnlessHeld();
}

}  // namespace dex
