/*
 * Reads the optional side file of the boards' internet services and answers questions about it by
 * record number. Load reads and decodes the file, then checks it against the database; if a step
 * fails it hands back an empty BoardServices, so the lookups simply find nothing. The constructor
 * builds one upper-case host text per board. records_ and upperHosts_ must stay in step: record n
 * is element n - 1 in both.
 */
#include "door/database.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "drivers/files.h"
#include "drivers/platform.h"
#include "listing/formats.h"

namespace dex {

namespace {

// The whole of a file that can be read, or nullopt (one longer than any side file dexbuild
// writes counts as damaged: its decoder says so).
bool ReadWhole(const std::string& name, std::string& bytes) {
  ReadOnlyFile file;
  if (!file.Open(name)) return false;
  const int64_t length = file.Length();
  constexpr int64_t kLongest = int64_t{256} << 20;
  if (length < 0 || length > kLongest) return false;
  bytes.resize(static_cast<std::size_t>(length));
  long got = bytes.empty() ? 0 : file.ReadAt(0, bytes.data(), bytes.size());
  if (got < 0) return false;
  // A short read leaves only the bytes that arrived, so no zero padding reaches the decoder or the
  // fingerprint.
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace

BoardServices::BoardServices(std::vector<SideRecord> records) : records_(std::move(records)) {
  upperHosts_.resize(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].services.empty()) continue;
    ++withServices_;
    // Hosts a.net and b.org become A.NET, line break, B.ORG, line break, so a match cannot run
    // from one host into the next.
    std::string& hosts = upperHosts_[i];
    for (const Service& service : records_[i].services)
      hosts += UpperAscii(service.host) + '\n';  // no search variable holds a line break
  }
}

BoardServices BoardServices::Load(int32_t recordCount, Platform& platform) {
  if (FileMissing(kSideFile)) return {};
  std::string side;
  if (!ReadWhole(kSideFile, side)) {
    platform.Log(WhyUnreadable(kSideFile) + "; the boards' internet addresses are not shown");
    return {};
  }
  SideFile file;
  try {
    file = DecodeSideFile(side, kSideFile);
  } catch (const Error& e) {
    platform.Log(std::string(e.what()) + "; the boards' internet addresses are not shown");
    return {};
  }
  // It belongs to the dialdex.rnd it was built with, byte for byte.
  std::string database;
  // A negative recordCount is raised to 0 before the cast, which would otherwise turn it into a
  // huge size. More records than recordCount are accepted, fewer are not.
  if (!ReadWhole(kDatabaseFile, database) ||
      !SideFileBelongsTo(file.header, database.size(), DatabaseFingerprint(database)) ||
      file.records.size() < static_cast<std::size_t>(std::max<int32_t>(recordCount, 0))) {
    platform.Log(std::string(kSideFile) + " was not built with the " + kDatabaseFile +
                 " beside it; the boards' internet addresses are not shown (run dexbuild again)");
    return {};
  }
  return BoardServices(std::move(file.records));
}

const std::vector<Service>& BoardServices::Of(int32_t recordNumber) const {
  static const std::vector<Service> kNone;
  if (recordNumber < 1 || static_cast<std::size_t>(recordNumber) > records_.size()) return kNone;
  return records_[static_cast<std::size_t>(recordNumber - 1)].services;
}

std::vector<int16_t> BoardServices::Boards() const {
  // Slot 0 is a filler, so boards start at slot 1: services on records 2 and 5 give 0, 2, 5.
  std::vector<int16_t> list(1, 0);
  for (std::size_t i = 0; i < records_.size() && i < static_cast<std::size_t>(kMaxRecords); ++i) {
    if (!records_[i].services.empty()) list.push_back(static_cast<int16_t>(i + 1));
  }
  return list;
}

// The search is case-sensitive, so upperText must arrive in upper case. An empty text matches a
// board only if it has a service.
bool BoardServices::HostHolds(int32_t recordNumber, const std::string& upperText) const {
  if (recordNumber < 1 || static_cast<std::size_t>(recordNumber) > upperHosts_.size()) return false;
  const std::string& hosts = upperHosts_[static_cast<std::size_t>(recordNumber - 1)];
  return !hosts.empty() && hosts.find(upperText) != std::string::npos;
}

}  // namespace dex
