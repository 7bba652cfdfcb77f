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
};

// Sync of every file at once, one waiting thread each: the disk takes the files' writes and
// flushes together instead of one after the other, which on a busy disk is most of a build's
// time. Throws the first failure in the files' order, after all of them have ended.
void SyncAll(const std::vector<std::unique_ptr<PendingFile>>& files);
// ReleaseReplaced of every file. With inBackground, a child process frees the replaced files'
// blocks while this one goes on (it keeps no other descriptor of this process: no lock, no
// output), so that the build does not wait for them; call it only once the build is complete
// and its lock let go. Without a child to be had, or without inBackground, here and now.
void ReleaseAllReplaced(const std::vector<std::unique_ptr<PendingFile>>& files,
                        bool inBackground = false);

// Makes the renames of a directory durable.
void SyncDirectory(const std::string& dir);

}  // namespace dex
