// A database file written under a temporary name in its directory and renamed into place at
// the end, so that a build that fails or is killed leaves the previous file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dex {

class PendingFile {
 public:
  // Creates the temporary ".dexbuild-NAME-XXXXXX" in dir, with the permissions of the file it
  // will replace (any case of name), else the usual 0666 less the umask. name is the canonical
  // file name.
  // Throws dex::Error naming the file when it cannot be created.
  PendingFile(const std::string& dir, std::string name);
  // Removes the temporary when it was not committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void Write(std::string_view bytes);
  // Room for `size` more bytes (at most kBufferSize) at the end of what is written, for the
  // caller to fill before its next call: records are encoded straight into the write buffer.
  unsigned char* Extend(std::size_t size);
  static constexpr std::size_t kBufferSize = 256 * 1024;
  // Writes what is buffered and starts writing it out to disk. Throws dex::Error on failure.
  void Finish();
  // Waits until the finished temporary is on disk, and closes it. Throws dex::Error.
  void Sync();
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
  // Removes the temporary (nothing when committed). Never throws.
  void Abandon();

 private:
  void Flush();
  void WriteOut(const unsigned char* data, std::size_t size);

  std::string dir_;
  std::string name_;
  std::string tempPath_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t buffered_ = 0;
  int fd_ = -1;
  int replaced_ = -1;  // the file the commit replaced, until it is released
  int64_t length_ = 0;
  bool committed_ = false;
};

// Sync of every file at once, one waiting thread each: the disk takes the files' writes and
// flushes together instead of one after the other, which on a busy disk is most of a build's
// time. Throws the first failure in the files' order, after all of them have ended.
void SyncAll(const std::vector<std::unique_ptr<PendingFile>>& files);
// ReleaseReplaced of every file at once, in the same way (freeing blocks may wait for the disk).
void ReleaseAllReplaced(const std::vector<std::unique_ptr<PendingFile>>& files);

// Makes the renames of a directory durable.
void SyncDirectory(const std::string& dir);

}  // namespace dex
