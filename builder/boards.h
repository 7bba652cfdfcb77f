// The boards of one build, gathered from its lists: one ListingRecord each and, beside it, what
// the record has no room for (internet services, the whole phone text, the list entries it came
// from), which goes to the side file. The same board listed twice is one board: an entry whose
// service (host and port) a board already has, or a SyncTERM entry named as a board on the same
// host with a protocol after its name ("Name (SSH)"), is merged into that board as it is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/formats.h"
#include "listing/side_file.h"

namespace dex {

// One entry of a list as its reader fills it. A reader keeps one and refills it for every entry
// (Reset), so that its buffers are reused.
struct BoardEntry {
  ListingRecord record;           // its phone is kNoNumberPhone when the entry has no number
  std::string phoneText;          // the whole phone text when the record does not hold it all
  std::vector<Service> services;  // the first serviceCount are this entry's
  std::size_t serviceCount = 0;
  uint16_t list = 0;      // the list's position on the command line, from 0
  uint32_t line = 0;      // the entry's first line
  std::string entryName;  // the SyncTERM section, the nodelist address; empty otherwise
  std::string mergeName;  // SyncTERM: the name without a "(protocol)" after it, in lower case

  void Reset();
  void AddService(ServiceProtocol protocol, uint16_t port, std::string_view host);
};

class BoardList {
 public:
  // keepSide: the build writes a side file, so every board keeps what goes into it.
  explicit BoardList(bool keepSide);

  // The boards' records, in the order they were added. A PCBoard listing's parser appends to it
  // directly, then names them with AddPcboardSources.
  std::vector<ListingRecord>& records() { return records_; }
  const std::vector<ListingRecord>& records() const { return records_; }
  bool keepsSide() const { return keepSide_; }

  // The sources of the boards from index `first` on: list `list`, the lines in `lines`.
  void AddPcboardSources(uint16_t list, std::size_t first, const std::vector<uint32_t>& lines);

  // Adds an entry: merged into the board it duplicates (its services and source added, and its
  // number, modem codes and hours where that board has none), else a new board. Returns whether
  // it was merged. Throws dex::Error ("PATH:LINE: ...") when a new board would be the 32,768th
  // (onlyList: of this list alone). Requires keepsSide().
  bool Add(const BoardEntry& entry, const std::string& shownPath, bool onlyList);

  // Board `board`'s side-file record, into `out` (its buffers reused).
  void FillSideRecord(std::size_t board, SideRecord& out) const;
  bool HasServices(std::size_t board) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct ServiceSlot {
    uint32_t hostOffset;
    uint32_t board;
    uint32_t next;  // the board's next service, or kNone
    uint16_t port;
    uint8_t hostLength;
    ServiceProtocol protocol;
  };
  struct SourceSlot {
    uint32_t line;
    uint32_t entryOffset;
    uint32_t next;
    uint16_t entryLength;
    uint16_t list;
  };
  struct SideRow {
    uint32_t firstService = kNone, lastService = kNone;
    uint32_t firstSource = kNone, lastSource = kNone;
    uint32_t phoneOffset = 0;
    uint16_t phoneLength = 0;
    uint8_t serviceCount = 0, sourceCount = 0;
  };
  struct NameKey {
    uint32_t offset;
    uint32_t length;
    uint32_t board;
  };

  std::string_view Text(uint32_t offset, std::size_t length) const {
    return std::string_view(text_).substr(offset, length);
  }
  uint32_t Store(std::string_view text);
  void AddServiceTo(uint32_t board, const Service& service);
  void AddSourceTo(uint32_t board, const BoardEntry& entry);
  uint32_t FindService(std::string_view host, uint16_t port) const;
  uint32_t FindName(std::string_view key) const;
  void IndexService(uint32_t slot);
  void IndexName(std::string_view key, uint32_t board);
  static void Grow(std::vector<uint32_t>& table, std::size_t entries,
                   const std::function<uint64_t(uint32_t)>& hashOf);

  bool keepSide_;
  std::vector<ListingRecord> records_;
  std::vector<SideRow> side_;
  std::vector<ServiceSlot> services_;
  std::vector<SourceSlot> sources_;
  std::vector<NameKey> names_;
  std::string text_;  // hosts, phone texts, entry names and name keys
  // Open addressing, slot + 1 (0 = empty); sizes are powers of two, at most half full.
  std::vector<uint32_t> serviceTable_;
  std::vector<uint32_t> nameTable_;
  std::size_t indexedServices_ = 0;
};

// One list of today's formats being read into a BoardList: what its reader needs to know, and
// what it tells about the list.
struct ListReading {
  std::string shownPath;             // names the list in messages
  uint16_t list = 0;                 // its position on the command line, from 0
  bool utf8 = false;                 // its text is UTF-8 (else its bytes are CP437 as they stand)
  bool onlyList = true;              // the build's one list
  std::function<void(int)> onEntry;  // called with the entry count after each entry

  std::vector<std::string> warnings;  // "PATH:LINE: ..." for each entry skipped and more
  std::size_t unshownWarnings = 0;    // beyond kMaxWarnings
  int entries = 0;                    // entries read (boards, sections, nodes)
  int notForCallers = 0;              // entries left out: no way for a caller to reach the board
  int merged = 0;                     // entries merged into a board listed before

  static constexpr std::size_t kMaxWarnings = 200;
  void Warn(uint32_t line, const std::string& text);
  // An entry read: counted, added to boards, told to onEntry.
  void Add(BoardList& boards, const BoardEntry& entry);
};

// The record of a board that has no number sorts among the others in name order: ASCII
// letters without regard to case, then byte for byte.
bool NameOrderLess(const ListingRecord& a, const ListingRecord& b);

}  // namespace dex
