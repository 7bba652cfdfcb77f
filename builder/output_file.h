// A database file written under a temporary name in its directory and renamed into place at
// the end, so that a build that fails or is killed leaves the previous file whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listing/side_file.h"

namespace dex {

// What a build knows of its directory, read once: the names in it and the mode a new file gets
// (0666 less the umask). dexbuild reads it after its node scan, while it holds the directory's
// build lock and UPDATING.NOW stands, so that no name the build needs changes meanwhile.
class OutputDirectory {
 public:
  // Throws dex::Error ("cannot read the directory DIR: reason").
  explicit OutputDirectory(std::string dir);
  const std::string& dir() const { return dir_; }
  // The names equal to name without regard to case, in byte order (the exact name included).
  std::vector<std::string> Matching(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }
  mode_t createMode() const { return createMode_; }

 private:
  std::string dir_;
  std::vector<std::string> names_;  // in byte order
  mode_t createMode_;
};

class PendingFile {
 public:
  // Creates the temporary ".dexbuild-NAME-XXXXXX" in the directory, with the permissions of the
  // file it will replace (any case of name), else the directory's mode for a new file. name is
  // the canonical file name. Throws dex::Error naming the file when it cannot be created.
  PendingFile(const OutputDirectory& where, std::string name);
  // The same, reading dir for itself.
  PendingFile(const std::string& dir, std::string name);
  // Removes the temporary when it was not committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Bytes at the end of what is written. Before the first Extend the file has no buffer and
  // they are written at once (a file written whole takes one write).
  void Write(std::string_view bytes);
  // Room for `size` more bytes (at most kBufferSize) at the end of what is written, for the
  // caller to fill before its next call: records are encoded straight into the write buffer.
  unsigned char* Extend(std::size_t size);
  static constexpr std::size_t kBufferSize = 256 * 1024;
  // From now on every byte written is also added to `fingerprint` (null: no more), as it leaves
  // the buffer; what is buffered now is written first. Throws dex::Error.
  void HashWith(Fingerprint* fingerprint);
  // Writes what is buffered; with startWriteBack, starts writing it out to disk too (the syncs
  // of each file). Throws dex::Error on failure.
  void Finish(bool startWriteBack = true);
  // Waits until the finished temporary is on disk, and closes it. Throws dex::Error.
  void Sync();
  // Closes the temporary that a sync of its file system put on disk. Throws dex::Error.
  void Close();
  // The temporary's descriptor (-1 once synced or abandoned).
  int descriptor() const { return fd_; }
  // Bytes written (the file's length after Finish).
  int64_t length() const { return length_; }
  // Renames the synced temporary to its name, then removes any other entry of the directory
  // whose name is the same without regard to case (DIALDEX.RND copied from DOS), so that a
  // reader never sees two. Throws dex::Error when the rename fails. The file the rename
  // replaces is held open until ReleaseReplaced (or the end of this object), so that the rename
  // does not wait while its blocks are freed.
  void Commit();
  // Closes the file the commit replaced, which frees its blocks. Never throws.
  void ReleaseReplaced();
  // The descriptor of the file the commit replaced, or -1.
  int replacedDescriptor() const { return replaced_; }
  // Removes the temporary (nothing when committed). Never throws.
  void Abandon();

 private:
  void Flush();
  void WriteOut(const unsigned char* data, std::size_t size);

  void Create(const std::string& dir, const std::vector<std::string>& sameName, mode_t createMode);

  std::string dir_;
  std::string name_;
  std::string tempPath_;
  std::vector<std::string> otherCases_;  // names of the directory equal to name_ in another case
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t buffered_ = 0;
  int fd_ = -1;
  int replaced_ = -1;  // the file the commit replaced, until it is released
  int64_t length_ = 0;
  bool committed_ = false;
  Fingerprint* hash_ = nullptr;
};

// How a build makes its files durable before it renames them.
enum class SyncMethod {
  // fdatasync of every file, all at once, one waiting thread each: the disk takes the files'
  // writes and flushes together instead of one after the other.
  kEachFile,
  // One syncfs(2) of the directory's file system: the same durability for the files written,
  // with one journal commit and one cache flush where each file's sync after the first costs a
  // flush of its own, and no threads. It writes back every dirty file of that file system,
  // though, other programs' too, and waits for them all.
  kFileSystem,
};

// The file system's sync, where it is as sure as each file's sync and cheap: a file system whose
// sync commits its journal or log and flushes the disk's cache (ext4, XFS, btrfs), a kernel whose
// syncfs reports write-back errors (Linux 5.8 on), and at most kMaxOthersDirty bytes waiting to be
// written in the whole system (for a busy disk the files' own syncs: syncfs would wait for all of
// it). Else each file's sync.
SyncMethod ChooseSyncMethod(const std::string& dir);
inline constexpr long long kMaxOthersDirty = 1 << 20;
// Whether a kernel release ("5.10.0-28-amd64") is major.minor or later.
bool KernelAtLeast(std::string_view release, unsigned major, unsigned minor);
// The bytes that /proc/meminfo's text counts as Dirty and Writeback, or -1 when it has not both.
long long DirtyBytesOfMeminfo(std::string_view meminfo);

// The syncs of one build, chosen before it writes its files (what is dirty then is other
// programs' data).
class BuildSync {
 public:
  // The method ChooseSyncMethod gives for dir, or the one given. For the file system's sync, dir
  // is held open from now on: syncfs reports the write errors since its descriptor was opened.
  explicit BuildSync(const std::string& dir);
  BuildSync(const std::string& dir, SyncMethod method);
  ~BuildSync();
  BuildSync(const BuildSync&) = delete;
  BuildSync& operator=(const BuildSync&) = delete;
  SyncMethod method() const { return method_; }
  // Makes every file durable and closes it. Throws the first failure in the files' order (the
  // files' own syncs name the file that failed), after all of them have ended.
  void SyncAll(const std::vector<std::unique_ptr<PendingFile>>& files) const;

 private:
  SyncMethod method_;
  int directory_ = -1;
};

// ReleaseReplaced of every file. With inBackground, a child process frees the replaced files'
// blocks while this one goes on (it keeps no other descriptor of this process: no lock, no
// output), so that the build does not wait for them; call it only once the build is complete
// and its lock let go. Without a child to be had, or without inBackground, here and now.
void ReleaseAllReplaced(const std::vector<std::unique_ptr<PendingFile>>& files,
                        bool inBackground = false);

// Makes the renames of a directory durable.
void SyncDirectory(const std::string& dir);

}  // namespace dex
