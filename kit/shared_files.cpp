/*
 * Reads fixed-length records, numbered from 1, out of a file that other processes may be using.
 * Each read locks its byte range first, and a range held elsewhere is reported as a plain failure
 * while real errors throw. RecordBlocks sits on top and fetches runs of neighbouring records at
 * once, falling back to single reads when a run fails.
 */
#include "kit/shared_files.h"

#include <algorithm>
#include <vector>

#include "base/error.h"

namespace dex {

namespace {

std::string RecordText(const std::string& name, long k) {
  return name + ": record " + std::to_string(k);
}

}  // namespace

RecordFile::RecordFile(const std::string& name, std::size_t recordLength)
    : recordLength_(recordLength), length_(0), name_(name) {
  if (recordLength == 0) throw Error(kErrIllegalFunction, name + ": record length 0");
  // A directory of that name is no file to read records from, as on DOS.
  if (FileMissing(name) || !file_.Open(name)) throw Error(kErrFileNotFound, name);
  length_ = file_.Length();
  if (length_ < 0) throw Error(kErrDeviceIo, name + ": cannot take its length");
}

bool RecordFile::ReadRecord(long k, void* buffer) {
  if (k < 1 || k > count()) {
    throw Error(kErrBadRecordNumber, RecordText(name_, k) + " is outside the file's " +
                                         std::to_string(count()) + " records");
  }
  const int64_t offset = static_cast<int64_t>(k - 1) * static_cast<int64_t>(recordLength_);
  const auto size = static_cast<int64_t>(recordLength_);
  // Another door copy (or any process) holding the record: the door's error 70, passed over.
  if (!file_.LockRange(offset, size)) return false;
  // Read into a copy first, so the caller's buffer stays as it was when the read fails or comes up
  // short.
  std::vector<unsigned char> data(recordLength_);
  long got = file_.ReadAt(offset, data.data(), data.size());
  // Unlocked before the result is judged, so the throws below leave no lock behind.
  file_.UnlockRange(offset, size);
  if (got < 0) throw Error(kErrDeviceIo, RecordText(name_, k) + ": read failed");
  if (got != static_cast<long>(recordLength_)) {
    // The file was shortened while the session ran.
    throw Error(kErrInputPastEnd, RecordText(name_, k) + " ends after " + std::to_string(got) +
                                      " of its " + std::to_string(recordLength_) + " bytes");
  }
  std::copy(data.begin(), data.end(), static_cast<unsigned char*>(buffer));
  return true;
}

// Checks no range itself: Record passes a run already cut to the file's end. False means the run
// was locked or came back short, and buffer may then be partly filled.
bool RecordFile::ReadRun(long first, long n, unsigned char* buffer) {
  const int64_t offset = static_cast<int64_t>(first - 1) * static_cast<int64_t>(recordLength_);
  const auto size = static_cast<int64_t>(n) * static_cast<int64_t>(recordLength_);
  if (!file_.LockRange(offset, size)) return false;
  long got = file_.ReadAt(offset, buffer, static_cast<std::size_t>(size));
  file_.UnlockRange(offset, size);
  if (got < 0) {
    throw Error(kErrDeviceIo, RecordText(name_, first) + " to " + std::to_string(first + n - 1) +
                                  ": read failed");
  }
  return got == size;
}

RecordBlocks::RecordBlocks(RecordFile& file, long blockRecords)
    : file_(file), blockRecords_(std::max(blockRecords, 1L)), one_(file.recordLength()) {}

// The pointer leads into this object's own storage, so a later call may overwrite it; null means
// the record is locked. Records inside a loaded block come from memory and don't show changes made
// since.
const unsigned char* RecordBlocks::Record(long k) {
  if (k < first_ || k >= first_ + count_) {
    const long last = file_.count();
    // Outside the file: ReadRecord names the record in its error.
    if (k < 1 || k > last) return file_.ReadRecord(k, one_.data()) ? one_.data() : nullptr;
    const bool down = count_ > 0 && k < first_;
    // A step below the block loads one that ends at k, any other miss one that starts at k. With
    // blocks of 10 and 21-30 loaded, asking for 20 loads 11-20, and asking for 31 loads 31-40 or
    // up to the last record.
    first_ = down ? std::max(1L, k - blockRecords_ + 1) : k;
    count_ = std::min(blockRecords_, last - first_ + 1);
    block_.resize(static_cast<std::size_t>(count_) * file_.recordLength());
    // After a failed run the range still stands, and its records are read singly until k leaves
    // it, so one locked record doesn't hide its neighbours.
    recordByRecord_ = !file_.ReadRun(first_, count_, block_.data());
  }
  if (recordByRecord_) return file_.ReadRecord(k, one_.data()) ? one_.data() : nullptr;
  return block_.data() + static_cast<std::size_t>(k - first_) * file_.recordLength();
}

}  // namespace dex
