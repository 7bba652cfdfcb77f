// The files both programs share: the listing database, its indexes and the flag files.
// Every layout here is fixed; the door and every stored database rely on it byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dex {

// ---- dialdex.rnd: one ListingRecord per board, no header, sorted by the 14 bytes of phone ----
inline constexpr std::size_t kListingRecordLength = 153;
inline constexpr std::size_t kPhoneOffset = 0, kPhoneWidth = 14;
inline constexpr std::size_t kNameOffset = 14, kNameWidth = 60;      // bbsSysopName
inline constexpr std::size_t kHoursOffset = 74, kHoursWidth = 62;    // hoursFeatures
inline constexpr std::size_t kBaudOffset = 136, kBaudWidth = 17;     // baudSupport

// ---- areacode.idx: one AreaCodeEntry per run of one area code ----
inline constexpr std::size_t kAreaCodeEntryLength = 5;  // int16 firstRecord (LE), 3 chars areaCode

// ---- the eight modem-class indexes: one int16 recordNumber (LE) per entry ----
inline constexpr std::size_t kRecordIndexEntryLength = 2;

// Record numbers are positive 16-bit values, which bounds every database.
inline constexpr int kMaxRecords = 32767;

// Text fields are CP437 bytes, left-justified and padded with spaces, without terminator.
struct ListingRecord {
  std::array<char, kPhoneWidth> phone;
  std::array<char, kNameWidth> bbsSysopName;
  std::array<char, kHoursWidth> hoursFeatures;
  std::array<char, kBaudWidth> baudSupport;

  // All fields blank.
  ListingRecord() { Clear(); }
  void Clear() {
    phone.fill(' ');
    bbsSysopName.fill(' ');
    hoursFeatures.fill(' ');
    baudSupport.fill(' ');
  }
};

// Copies text into a fixed field: left-justified, space-padded, cut at the field width.
template <std::size_t N>
inline void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill(' ');
  text.copy(field.data(), text.size() < N ? text.size() : N);
}

template <std::size_t N>
inline std::string_view FieldView(const std::array<char, N>& field) {
  return std::string_view(field.data(), N);
}

void EncodeListingRecord(const ListingRecord& record, unsigned char* out /*153 bytes*/);
ListingRecord DecodeListingRecord(const unsigned char* in /*153 bytes*/);

// The area code of a record: characters 2 to 4 of phone, whatever the first one is.
inline std::string_view AreaCodeOf(const ListingRecord& record) {
  return std::string_view(record.phone.data() + 1, 3);
}

struct AreaCodeEntry {
  int16_t firstRecord = 0;
  std::array<char, 3> areaCode{' ', ' ', ' '};
};
void EncodeAreaCodeEntry(const AreaCodeEntry& entry, unsigned char* out /*5 bytes*/);
AreaCodeEntry DecodeAreaCodeEntry(const unsigned char* in /*5 bytes*/);

// 16-bit two's complement, least significant byte first.
inline void EncodeInt16(int16_t value, unsigned char* out) {
  auto u = static_cast<uint16_t>(value);
  out[0] = static_cast<unsigned char>(u & 0xFF);
  out[1] = static_cast<unsigned char>(u >> 8);
}
inline int16_t DecodeInt16(const unsigned char* in) {
  return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

// Entry count of a record file: its length divided by the record length.
inline long long EntryCount(long long fileLength, std::size_t recordLength) {
  return fileLength / static_cast<long long>(recordLength);
}

// Whether the 17 bytes of baudSupport, padding included, hold key (a modem class's key, see
// listing/modem_classes.h).
inline bool BaudFieldHas(const ListingRecord& record, std::string_view key) {
  return FieldView(record.baudSupport).find(key) != std::string_view::npos;
}

// ---- file names (canonical lower case; matched without regard to case on open) ----
inline constexpr const char* kDatabaseFile = "dialdex.rnd";
inline constexpr const char* kAreaCodeIndexFile = "areacode.idx";
inline constexpr const char* kReportFile = "pcboard.rpt";
inline constexpr const char* kUpdateFlagFile = "UPDATING.NOW";
inline constexpr const char* kNodeFlagPrefix = "NODE_USE.";

// "NODE_USE." + node in decimal, no leading blank or zeros.
std::string NodeFlagName(int node);
// The flag's two CR LF lines.
std::string NodeFlagText(int node);
std::string UpdateFlagText();

}  // namespace dex
