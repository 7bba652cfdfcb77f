// The flag files that keep the door and dexbuild apart: NODE_USE.n (a caller is inside the door
// on node n) and UPDATING.NOW (a build is running). Their names and texts are in formats.h.
//
// A flag is never written through a symbolic link: a regular flag is opened in place (a door may
// hold a lock on it), a symbolic link of that name is replaced by a plain flag file, and anything
// else of that name (a directory, a FIFO) is refused.
//
// Every door inside holds a shared open-file-description lock on its node flag (two sessions
// that share a node number share the flag and both hold it). The lock goes with the door's last
// descriptor, however the door ends, so a flag that no process holds was left by a door that has
// gone (a hang-up, a kill): it is stale. A flag is only ever removed under an exclusive lock,
// which no holder allows, and a door that raises a flag checks afterwards that its lock is on
// the file the name still names, so a removal racing a raise never leaves a door inside without
// its flag. A new flag is never seen unlocked: it is made, locked and written under a temporary
// name beside it (a dot first, so no scan for flags sees it) and then linked into place; where
// the name stands already, the flag there is opened and locked in place. (A file system without
// hard links, such as FAT, gets the flag created in place and locked just after.)
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dex {

// The flag `name` in directory dir: an entry that matches the name without regard to case (a
// flag copied from DOS, or written by another build) is the one to use, the name as written
// when none does.
std::string FlagPath(const std::string& dir, std::string_view name);

// Opens the flag at path for reading and writing, creating it when missing, as described above.
// Returns a close-on-exec descriptor, or -1 with the reason in *reason ("Permission denied",
// "it is not a regular file").
int OpenFlagFile(const std::string& path, std::string* reason);

// Writes text into an open flag from its start and cuts the file to it. False (errno set) when
// the text cannot be written.
bool WriteFlagText(int fd, std::string_view text);

// A node flag this process holds while its caller is inside the door.
class HeldFlag {
 public:
  HeldFlag() = default;
  ~HeldFlag() { Release(); }
  HeldFlag(HeldFlag&& other) noexcept { *this = std::move(other); }
  // Lets go of this one's flag (leaving it where it is) and takes over the other's.
  HeldFlag& operator=(HeldFlag&& other) noexcept;

  // Opens or creates the flag at path, takes the shared lock and writes text. False, with the
  // reason in *reason, when it cannot be made or written; a flag that was opened is held even
  // then, so that no build takes it for a stale one while this door still runs.
  bool Raise(const std::string& path, std::string_view text, std::string* reason);
  // The door leaves by one of its own exits: removes the flag unless another door holds it,
  // then lets go. Without a raised flag, removes a stale flag at the path of the last Raise.
  void RemoveUnlessHeld();
  // Lets go of the flag and leaves it where it is.
  void Release();

  bool raised() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool locked_ = false;  // false on a file system without locks: then no one can tell
};

// Who holds a flag, as dexbuild sees it.
enum class FlagHolder {
  kDoor,     // a process holds a lock on it: a door is inside
  kNone,     // no one: the door that raised it has gone (a symbolic link counts as this too)
  kUnknown,  // cannot be told: not a regular file, unreadable, or no locks on this file system
};
FlagHolder FlagHolderOf(const std::string& path);

// Removes a flag that no process holds.
enum class StaleRemoval {
  kRemoved,  // removed, or gone already
  kHeld,     // a door holds it after all: it stays
  kFailed,   // it cannot be removed safely; the reason is in *reason
};
StaleRemoval RemoveStaleFlag(const std::string& path, std::string* reason);

}  // namespace dex
