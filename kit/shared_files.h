// Shared file access for the door: record files opened read-only, one record locked only for
// the moment of its read, and a lock held by another process passed over (the door's error 70):
// the read is skipped and the caller's buffer keeps its previous content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  // Records first ... first + n - 1 (all within 1..count()) into buffer (n records) under one
  // shared lock over their whole range, with one read, and the lock released. False when not
  // all of them could be read that way: another process holds a lock inside the range, or the
  // file is shorter now; buffer then holds nothing certain and the caller reads the records one
  // by one (RecordBlocks does). Throws dex::Error (kErrDeviceIo) for a failed read.
  bool ReadRun(long first, long n, unsigned char* buffer);
  const std::string& name() const { return name_; }
  std::size_t recordLength() const { return recordLength_; }

 private:
  ReadOnlyFile file_;
  std::size_t recordLength_;
  int64_t length_;
  std::string name_;
};

// Many records of one file in a row (a scan, a filter, a non-stop browse), read a block of
// records at a time under one shared lock each, with one read: what the door's scans cost is
// then a few system calls a block, not three a record. When another process holds a lock inside
// a block, that block is read record by record instead, so exactly the records it holds are
// passed over, as a record-by-record scan passes them over.
class RecordBlocks {
 public:
  static constexpr long kBlockRecords = 256;

  explicit RecordBlocks(RecordFile& file, long blockRecords = kBlockRecords);

  // The bytes of record k as read under a lock, or null when another process holds it. Valid
  // until the next call. A block is read when k is outside the one held: from k on, or up to k
  // when the walk goes down. Throws as RecordFile::ReadRecord does.
  const unsigned char* Record(long k);

 private:
  RecordFile& file_;
  long blockRecords_;
  long first_ = 0, count_ = 0;   // the block held: records first_ ... first_ + count_ - 1
  bool recordByRecord_ = false;  // the block could not be read whole
  std::vector<unsigned char> block_;
  std::vector<unsigned char> one_;
};

}  // namespace dex
