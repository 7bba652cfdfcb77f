// Shared file access for the door: record files opened read-only, one record locked only for
// the moment of its read, and a lock held by another process passed over (the door's error 70):
// the read is skipped and the caller's buffer keeps its previous content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/files.h"

namespace dex {

class RecordFile {
 public:
  // Opens `name` (case-insensitive lookup) for records of `recordLength` bytes. Throws
  // dex::Error(kErrFileNotFound) when it cannot be opened.
  RecordFile(const std::string& name, std::size_t recordLength);
  // File length in bytes at open.
  int64_t length() const { return length_; }
  // Whole records in the file.
  long count() const { return static_cast<long>(length_ / static_cast<int64_t>(recordLength_)); }
  // Lock record k (from 1), read it into buffer (recordLength bytes), unlock. Returns false, with
  // buffer unchanged, when another process holds the record. Throws dex::Error for a record
  // outside 1..count() (kErrBadRecordNumber), a read that comes back short because the file was
  // shortened meanwhile (kErrInputPastEnd) or a failed read (kErrDeviceIo); the message names the
  // file and the record.
  bool ReadRecord(long k, void* buffer);

 private:
  ReadOnlyFile file_;
  std::size_t recordLength_;
  int64_t length_;
  std::string name_;
};

}  // namespace dex
