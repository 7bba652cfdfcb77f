/*
 * Converts listing records and area-code entries between memory and their fixed byte layouts, and
 * builds the node flag's name and the flag texts. Each encoder and its decoder use the same
 * offsets and widths, so a round trip gives the same fields back. The buffers are the caller's and
 * must hold a whole record or entry.
 */
#include "listing/formats.h"

#include <cstring>

namespace dex {

// The fields lie end to end, 14 + 60 + 62 + 17 = 153 bytes, so out is written completely.
void EncodeListingRecord(const ListingRecord& record, unsigned char* out) {
  std::memcpy(out + kPhoneOffset, record.phone.data(), kPhoneWidth);
  std::memcpy(out + kNameOffset, record.bbsSysopName.data(), kNameWidth);
  std::memcpy(out + kHoursOffset, record.hoursFeatures.data(), kHoursWidth);
  std::memcpy(out + kBaudOffset, record.baudSupport.data(), kBaudWidth);
}

ListingRecord DecodeListingRecord(const unsigned char* in) {
  ListingRecord record;
  std::memcpy(record.phone.data(), in + kPhoneOffset, kPhoneWidth);
  std::memcpy(record.bbsSysopName.data(), in + kNameOffset, kNameWidth);
  std::memcpy(record.hoursFeatures.data(), in + kHoursOffset, kHoursWidth);
  std::memcpy(record.baudSupport.data(), in + kBaudOffset, kBaudWidth);
  return record;
}

// Record 300 with area code 217 becomes the bytes 2C 01 32 31 37.
void EncodeAreaCodeEntry(const AreaCodeEntry& entry, unsigned char* out) {
  EncodeInt16(entry.firstRecord, out);
  std::memcpy(out + 2, entry.areaCode.data(), 3);
}

AreaCodeEntry DecodeAreaCodeEntry(const unsigned char* in) {
  AreaCodeEntry entry;
  entry.firstRecord = DecodeInt16(in);
  std::memcpy(entry.areaCode.data(), in + 2, 3);
  return entry;
}

std::string NodeFlagName(int node) { return kNodeFlagPrefix + std::to_string(node); }

std::string NodeFlagText(int node) {
  return "This is a flag file.  It should only exist if a user is currently using DIALDEX\r\n"
         " on node " +
         std::to_string(node) + ".  (Node 0 is for a single user system)\r\n";
}

std::string UpdateFlagText() {
  return "This is a flag file.  It should ONLY exist if sysop is updating the Dialdex\r\n"
         "database.  It will prevent users from accessing the data until update is done.\r\n";
}

}  // namespace dex
