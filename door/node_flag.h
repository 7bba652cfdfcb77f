// This node's node-in-use flag, NodeFlagFile: raised with its two lines and held (a shared lock,
// listing/flag_files.h) while the caller is inside. While a door holds it, dexbuild will not
// rebuild the database; one that no door holds is stale.
#pragma once

#include <string>

#include "listing/flag_files.h"

namespace dex {

class NodeFlag {
 public:
  // The flag of this node ("NODE_USE." + node), in the current directory; nothing is made yet.
  explicit NodeFlag(int node);

  // Raises the flag and holds it until the program ends. False, with the reason in *reason,
  // when it cannot be made or written.
  bool WriteNodeFlag(std::string* reason = nullptr);
  // WriteNodeFlag, and a dex::Error naming the flag and the reason when it cannot be made.
  void RaiseNodeFlag();
  // One of the door's own exits: removes the flag unless another door on this node holds it.
  void RemoveNodeFlag();

  const std::string& NodeFlagFile() const { return name_; }

 private:
  int node_;
  std::string name_;
  HeldFlag flag_;  // held from the flag's raising until the door ends
};

}  // namespace dex
