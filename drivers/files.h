// The file layer: the door's file-system calls, but for its node flag's (listing/flag_files.h).
// Names are matched without regard to case in their directory (a database copied from DOS as
// DIALDEX.RND is found), and backslashes in configured paths are separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dex {

// Backslashes become slashes; then the path is looked up as FindPathNoCase does (listing/paths.h):
// each component as written when it exists, else its match without regard to case. Returns the
// path to use (the input, normalised, when nothing matches, so a create makes the name as given).
std::string ResolvePath(const std::string& path);

// The door's existence test: true when the file cannot be opened for reading. Every open of
// this layer for reading takes regular files only: a directory, a FIFO or a device (/dev/zero)
// counts as missing, and no open waits.
bool FileMissing(const std::string& path);

// Why the file cannot be read, for the sysop's log: the path looked in (made absolute from the
// current directory) and the system's reason ("/bbs/door/DOOR.SYS: No such file or directory",
// ": not a regular file" for a FIFO or a device). Empty when it can be read now.
std::string WhyUnreadable(const std::string& path);

// A file opened read-only. Record locks are open-file-description locks (F_OFD_SETLK), shared
// (read) locks on the record's byte range: any number of doors read together, and a process
// holding a write lock on the range makes the lock fail (the door's error 70).
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens the resolved path; false (errno kept) when it cannot.
  bool Open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  void Close();
  // Current length in bytes, or -1.
  int64_t Length() const;
  // Reads up to size bytes at offset; returns the count read (short at the end), or -1.
  long ReadAt(int64_t offset, void* buffer, std::size_t size) const;
  // Shared lock / unlock of [offset, offset + size). Lock returns false when another process
  // holds a conflicting lock.
  bool LockRange(int64_t offset, int64_t size) const;
  void UnlockRange(int64_t offset, int64_t size) const;

 private:
  int fd_ = -1;
};

// The first maxBytes bytes of a file (all of a shorter one), or nullopt when it cannot be read.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes);

// Current directory as an absolute path, or empty; and the change back.
std::string CurrentDirectoryPath();
bool ChangeDirectoryPath(const std::string& path);

}  // namespace dex
