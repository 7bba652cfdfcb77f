// What the door knows of its database for the whole session: the counts of the database and of
// each index, measured at start-up (door/startup.h MeasureDatabase), and the internet services
// of the boards that have them, from the side file beside dialdex.rnd; both read by the menus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/modem_classes.h"
#include "listing/side_file.h"

namespace dex {

class Platform;

struct DatabaseCounts {
  // Whole records of each file, 0 for a file that cannot be opened.
  int32_t DatabaseRecordCount = 0;
  int32_t AreaCodeIndexCount = 0;
  // The entries of each modem-class index by its ModemClassId: IndexCount[kClass9600] is the
  // count of 9600.idx, IndexCount[kClass2400Mnp] that of 2400mnp.idx.
  std::array<int32_t, kModemClassCount> IndexCount{};
};

// The boards' internet services (telnet, ssh, rlogin addresses) by record number. Empty, and the
// door's screens those of a database of dial-up boards, when there is no side file or it does
// not belong to the dialdex.rnd beside it.
class BoardServices {
 public:
  BoardServices() = default;

  // Reads the side file (listing/side_file.h) for a database of `recordCount` records. No side
  // file: no services, and not a word. A side file that is damaged or belongs to another
  // dialdex.rnd: no services, and one line for the BBS's log saying so.
  static BoardServices Load(int32_t recordCount, Platform& platform);
  // A side file's records for records 1 ... records.size() (tests).
  explicit BoardServices(std::vector<SideRecord> records);

  // Whether any board of the database has a service.
  bool Any() const { return withServices_ > 0; }
  // The services of record `recordNumber` (from 1); none for a record without.
  const std::vector<Service>& Of(int32_t recordNumber) const;
  // The records that have a service, in database order, as list slots 1 ... n.
  std::vector<int16_t> Boards() const;
  // Whether one of the record's host names holds `upperText` (upper case: the search variables).
  bool HostHolds(int32_t recordNumber, const std::string& upperText) const;

 private:
  std::vector<SideRecord> records_;
  std::vector<std::string> upperHosts_;  // each record's host names, upper-cased, one a line
  int32_t withServices_ = 0;
};

}  // namespace dex
