// dialdex.svc, the side file beside dialdex.rnd: for each record what its 153 bytes have no room
// for (the board's internet services, its whole phone text, the list entries it came from), and
// the length and fingerprint of the dialdex.rnd it was built with, so that a reader can tell
// whether the side file belongs to the database beside it. dexbuild writes it only when a build
// holds boards from today's lists; a build from a PCBoard listing alone leaves none.
//
// Layout (integers little-endian; lengths in bytes):
//
//   header (kSideHeaderLength bytes)
//     0  8  magic kSideMagic
//     8  2  format version, kSideVersion
//    10  2  flags, 0 (a reader refuses others)
//    12  4  record count: the records of dialdex.rnd, and of this file
//    16  8  length of that dialdex.rnd
//    24  8  DatabaseFingerprint of that dialdex.rnd's bytes
//    32  2  list count L
//   L lists: kind (1 byte, ListKind), path length (2), path (the list as dexbuild showed it)
//   record count records, in dialdex.rnd's order (record 1 first):
//     service count (1); per service: protocol (1, ServiceProtocol), port (2, 1-65535),
//       host length (1, 1-kMaxHostLength), host
//     phone text length (2), phone text (empty unless the record's phone cuts or reformats
//       more than it shows: a long number, or a second number)
//     source count (1); per source: list (2, from 0, below L), line (4, from 1), entry length
//       (2), entry (a SyncTERM section name, a nodelist address "zone:net/node"; empty for a
//       CSV line or a PCBoard entry, which the line names)
//   trailer: DatabaseFingerprint of every byte before it (8)
//
// Texts are CP437, as in dialdex.rnd; hosts are ASCII.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dex {

inline constexpr const char* kSideFile = "dialdex.svc";

inline constexpr std::array<unsigned char, 8> kSideMagic{'D', 'X', 'S', 'V', 'C', '\r', '\n', 0x1A};
inline constexpr uint16_t kSideVersion = 1;
inline constexpr std::size_t kSideMagicOffset = 0;
inline constexpr std::size_t kSideVersionOffset = 8;
inline constexpr std::size_t kSideFlagsOffset = 10;
inline constexpr std::size_t kSideRecordCountOffset = 12;
inline constexpr std::size_t kSideDatabaseLengthOffset = 16;
inline constexpr std::size_t kSideFingerprintOffset = 24;
inline constexpr std::size_t kSideListCountOffset = 32;
inline constexpr std::size_t kSideHeaderLength = 34;
inline constexpr std::size_t kSideTrailerLength = 8;

inline constexpr std::size_t kMaxHostLength = 255;
inline constexpr std::size_t kMaxSideCount = 255;   // services or sources of one record
inline constexpr std::size_t kMaxSideText = 65535;  // a phone text, a path, an entry

enum class ServiceProtocol : uint8_t { kTelnet = 1, kSsh = 2, kRlogin = 3 };

// The protocol as a caller types it into a client: "telnet", "ssh", "rlogin".
const char* ProtocolName(ServiceProtocol protocol);

// The kind of list an entry came from.
enum class ListKind : uint8_t { kPcboard = 1, kGuideCsv = 2, kSyncterm = 3, kNodelist = 4 };

struct Service {
  ServiceProtocol protocol = ServiceProtocol::kTelnet;
  uint16_t port = 23;
  std::string host;
  bool operator==(const Service&) const = default;
};

struct SideList {
  ListKind kind = ListKind::kPcboard;
  std::string path;
  bool operator==(const SideList&) const = default;
};

struct SideSource {
  uint16_t list = 0;  // index into SideFile::lists
  uint32_t line = 0;  // the entry's (first) line in that list, from 1
  std::string entry;  // section name or nodelist address; empty for CSV and PCBoard entries
  bool operator==(const SideSource&) const = default;
};

struct SideRecord {
  std::vector<Service> services;
  std::string phoneText;
  std::vector<SideSource> sources;
  bool operator==(const SideRecord&) const = default;
};

// The header alone: enough for a reader to tell whether the file belongs to its dialdex.rnd.
struct SideHeader {
  uint32_t recordCount = 0;
  uint64_t databaseLength = 0;
  uint64_t databaseFingerprint = 0;
  bool operator==(const SideHeader&) const = default;
};

struct SideFile {
  SideHeader header;
  std::vector<SideList> lists;
  std::vector<SideRecord> records;  // header.recordCount of them
  bool operator==(const SideFile&) const = default;
};

// Whether a side file with this header belongs to a dialdex.rnd of these bytes' length and
// fingerprint (and so of header.recordCount records of 153 bytes).
bool SideFileBelongsTo(const SideHeader& header, uint64_t databaseLength, uint64_t fingerprint);

// A record as views of texts kept elsewhere: what a writer that holds many records encodes from
// without copying their texts.
struct ServiceView {
  ServiceProtocol protocol;
  uint16_t port;
  std::string_view host;
};
struct SourceView {
  uint16_t list;
  uint32_t line;
  std::string_view entry;
};
struct SideRecordView {
  std::vector<ServiceView> services;
  std::string_view phoneText;
  std::vector<SourceView> sources;
};

// ---- encoding (the builder writes the parts in order; EncodeSideFile is all of them) ----

// The header and the list table. Requires lists.size() <= 65535 and each path <= kMaxSideText.
std::string EncodeSideHead(const SideHeader& header, const std::vector<SideList>& lists);
// One record, appended to out. Counts and texts beyond their limits are cut (the builder keeps
// within them: at most kMaxSideCount services and sources, hosts of 1 to kMaxHostLength bytes).
void AppendSideRecord(const SideRecordView& record, std::string& out);
void AppendSideRecord(const SideRecord& record, std::string& out);
// The same in two steps, for a writer with a buffer of its own: the record's length, then the
// record written at `out` (that many bytes).
std::size_t SideRecordLength(const SideRecordView& record);
void WriteSideRecord(const SideRecordView& record, unsigned char* out);
// The trailer for a file whose bytes before it have this fingerprint.
std::string EncodeSideTrailer(uint64_t fingerprintOfBody);
// The whole file; header.recordCount is taken from records.
std::string EncodeSideFile(const SideFile& file);

// ---- decoding ----

// One record at the front of `bytes` as views of them: its length, or 0 when the bytes are no
// record (*fault says why: they run out, or a protocol, port, host or list index, below
// listCount, is out of range). Never reads outside bytes.
std::size_t ParseSideRecord(std::string_view bytes, std::size_t listCount, SideRecordView& out,
                            std::string* fault);

// The header of a side file (the first kSideHeaderLength bytes or more). Throws dex::Error
// naming shownPath when they are not a side file's header of this version.
SideHeader DecodeSideHeader(std::string_view bytes, const std::string& shownPath);
// The whole file. Throws dex::Error naming shownPath for anything damaged: a wrong magic,
// version or flags, a trailer that does not match, a count or length that runs past the end,
// a protocol, port, host or list index out of range, bytes left over. Never reads outside bytes.
SideFile DecodeSideFile(std::string_view bytes, const std::string& shownPath);

// ---- the fingerprint: xxHash64 with seed 0 ----

// Fast enough to run over a whole dialdex.rnd (5 MB) at every door start.
class Fingerprint {
 public:
  void Update(std::string_view bytes);
  uint64_t Finish() const;

 private:
  uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                        0 - 0x9E3779B185EBCA87ull};
  unsigned char pending_[32] = {};
  std::size_t pendingSize_ = 0;
  uint64_t total_ = 0;
};

uint64_t DatabaseFingerprint(std::string_view bytes);

}  // namespace dex
