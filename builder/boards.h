// The boards of one build, gathered from its lists: one ListingRecord each and, beside it, what
// the record has no room for (internet services, the whole phone text, the list entries it came
// from), which goes to the side file. The same board listed twice is one board: an entry whose
// service (host and port) a board already has, or a SyncTERM entry named as a board on the same
// host with a protocol after its name ("Name (SSH)"), is merged into that board as it is added.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // SyncTERM: the name without a "(protocol)" after it; empty for the other lists.
  std::string mergeName;

  void Reset();
  void AddService(ServiceProtocol protocol, uint16_t port, std::string_view host);
};

class BoardList {
 public:
  // keepSide: the build writes a side file, so every board keeps what goes into it. large: the
  // lists are large (kLargeLists bytes or more), so that the memory they fill is taken in large
  // pages from the start.
  explicit BoardList(bool keepSide, bool large = false);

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

  // Board `board`'s record of the side file, encoded (listing/side_file.h); valid while this
  // list lives and nothing is added.
  std::string_view SideRecordBytes(std::size_t board) const;
  // The same decoded, into `out` (its buffers reused).
  void FillSideRecord(std::size_t board, SideRecord& out) const;
  bool HasServices(std::size_t board) const;
  // Asks for board `board`'s side record ahead of its use.
  void PrefetchSide(std::size_t board) const;

 private:
  // Where a board's encoded side record lies in text_.
  struct SideRow {
    uint32_t offset = 0;
    uint32_t length = 0;
  };

  // Encoded side records, in blocks that never move (a growing string would copy them all each
  // time it grew). A record rewritten for a merge is stored anew; the old bytes stay unused.
  class TextArena {
   public:
    // Room for `length` bytes (at least 1), to be written at once: its offset and address.
    std::pair<uint32_t, char*> Allocate(std::size_t length) {
      // In line while the block has the room and its pages are taken (most records).
      if (used_ + length <= taken_ && used_ + length <= size_ && size_ == kBlock) {
        const auto offset = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
        char* at = blocks_.back().get() + used_;
        used_ += length;
        return {offset, at};
      }
      return AllocateAnew(length);
    }
    std::string_view Text(uint32_t offset, std::size_t length) const {
      if (length == 0) return {};
      return std::string_view(blocks_[offset >> kBlockBits].get() + (offset & kBlockMask), length);
    }

   private:
    // Blocks of one large page each.
    static constexpr int kBlockBits = 21;
    static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
    static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
    // Allocate's room from a new block, or with more of its pages taken.
    std::pair<uint32_t, char*> AllocateAnew(std::size_t length);
    struct FreeBlock {
      void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
    std::size_t used_ = 0, size_ = 0;  // of the last block
    std::size_t taken_ = 0;            // of the first block: the bytes made present so far

   public:
    bool large = false;  // every block in large pages
  };

  // 32-bit hashes to 32-bit values, open addressing: (hash << 32) | (value + 1), 0 = empty; the
  // size a power of two, at most three quarters full. Equal hashes are found in the order they
  // were added.
  class HashSlots {
   public:
    explicit HashSlots(std::size_t size = 0) : slots_(size, 0) {}
    void Add(uint32_t hash, uint32_t value) {
      if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
      const std::size_t mask = slots_.size() - 1;
      std::size_t i = hash & mask;
      while (slots_[i] != 0)
        i = (i + 1) & mask;
      slots_[i] = (uint64_t{hash} << 32) | (uint64_t{value} + 1);
      ++used_;
    }
    // The first value under `hash` for which fits(value) holds, or kNone.
    template <typename Fits>
    uint32_t Find(uint32_t hash, Fits fits) const {
      if (slots_.empty()) return kNone;
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
        if ((slots_[i] >> 32) != hash) continue;
        const auto value = static_cast<uint32_t>(slots_[i] & 0xFFFFFFFF) - 1;
        if (fits(value)) return value;
      }
      return kNone;
    }

   private:
    // Twice the slots (at least 4096), the ones used placed anew.
    void Grow();
    std::vector<uint64_t> slots_;
    std::size_t used_ = 0;
  };

  // The first board with a host of this hash for which fits(board) holds, or kNone.
  template <typename Fits>
  uint32_t FindOnHost(uint32_t hostHash, Fits fits) const {
    return hosts_.Find(hostHash, fits);
  }
  // Stores board `board`'s side record: `old` (empty for a new board) with the entry's services
  // at `added` and its source appended, and `phoneText` for its phone text.
  void StoreSide(uint32_t board, std::string_view old, const BoardEntry& entry,
                 const std::vector<uint32_t>& added, std::string_view phoneText);

  static constexpr uint32_t kNone = UINT32_MAX;
  bool keepSide_;
  std::vector<ListingRecord> records_;
  std::vector<SideRow> side_;
  TextArena text_;
  // Each board under each of its hosts (letter case aside), once a host. A hash found is checked
  // against the board's own bytes. Room for the hosts of a large list from the start: growing
  // costs more than the pages.
  HashSlots hosts_;
  std::vector<uint32_t> added_;  // reused while an entry is added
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
// The records in that order, equal names keeping their order.
void SortByName(std::vector<const ListingRecord*>::iterator from,
                std::vector<const ListingRecord*>::iterator to);

// The pages wholly inside the `bytes` bytes from `from`, made present for writing.
void TakeMemory(const void* from, std::size_t bytes);

// The 2 MB stretches wholly inside the `bytes` bytes from `from` asked to be taken as large pages
// (Linux: MADV_HUGEPAGE) when they are first written: one fault and one clearing for each, where
// 4 KB pages cost a fault each (on a virtual machine, more than the page's use). Only for memory
// a large list fills: a small one would take a whole large page for a few kilobytes.
void PreferLargePages(const void* from, std::size_t bytes);
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Memory of `bytes` bytes, zeroed and present from the start (one call, not a fault a page),
// each whole 2 MB of it in a large page. Throws std::bad_alloc.
class PresentMemory {
 public:
  explicit PresentMemory(std::size_t bytes);
  ~PresentMemory();
  PresentMemory(const PresentMemory&) = delete;
  PresentMemory& operator=(const PresentMemory&) = delete;
  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The memory of a growing vector taken a stretch at a time just ahead of the elements that fill
// it, with one call each (Linux: MADV_POPULATE_WRITE): a page fault a page costs more than
// filling the page. Call before each push_back; elsewhere, or on an older kernel, the pages come
// one fault at a time.
//
// Once the vector holds kLargeFrom bytes (a large list), the rest of its room is taken in large
// pages.
inline constexpr std::size_t kLargeFrom = std::size_t{2} << 20;
// Lists of this many bytes in all are a large build: some 10,000 boards.
inline constexpr std::size_t kLargeLists = std::size_t{2} << 20;
inline constexpr std::size_t kTakenStretch = 1024;  // elements
// The call for the next stretch: out of line, so that the test of every element's push is all
// that is left in line.
template <typename T>
__attribute__((noinline)) void TakeStretchAhead(std::vector<T>& items) {
  constexpr std::size_t kStretch = kTakenStretch;
  if (items.size() * sizeof(T) >= kLargeFrom && (items.size() - kStretch) * sizeof(T) < kLargeFrom)
    PreferLargePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
  TakeMemory(items.data() + items.size(),
             (std::min(items.size() + kStretch, items.capacity()) - items.size()) * sizeof(T));
}
template <typename T>
inline void TakeMemoryAhead(std::vector<T>& items) {
  if (items.size() % kTakenStretch == 0) TakeStretchAhead(items);
}

}  // namespace dex
