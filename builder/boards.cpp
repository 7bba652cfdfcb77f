#include "builder/boards.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"

namespace dex {

namespace {

// A host hashed eight bytes at a time, ASCII letters folded to upper case first.
uint32_t HashHost(std::string_view host) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (host.size() * 0xFF51AFD7ED558CCDull);
  for (std::size_t at = 0; at < host.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, host.data() + at, std::min<std::size_t>(8, host.size() - at));
    // a-z to A-Z in every byte at once (as UpperAsciiInto does).
    const uint64_t low = word & ~kHigh;
    const uint64_t lower =
        ((low + (0x80 - 'a') * kOnes) ^ (low + (0x80 - 'z' - 1) * kOnes)) & ~word & kHigh;
    word ^= lower >> 2;
    h = (h ^ word) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
  }
  h *= 0x165667B19E3779F9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool HasHost(const SideRecordView& record, std::string_view host, int port = -1) {
  for (const ServiceView& s : record.services) {
    if ((port < 0 || s.port == port) && EqualsNoCaseAscii(s.host, host)) return true;
  }
  return false;
}

}  // namespace

void TakeMemory(const void* from, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(from);
  const uintptr_t first = (start + page - 1) & ~(page - 1), last = (start + bytes) & ~(page - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)bytes;
#endif
}

void BoardEntry::Reset() {
  record.Clear();
  phoneText.clear();
  serviceCount = 0;
  line = 0;
  entryName.clear();
  mergeName.clear();
}

void BoardEntry::AddService(ServiceProtocol protocol, uint16_t port, std::string_view host) {
  if (serviceCount == services.size()) services.emplace_back();
  Service& s = services[serviceCount++];
  s.protocol = protocol;
  s.port = port;
  s.host.assign(host);
}

std::pair<uint32_t, char*> BoardList::TextArena::Allocate(std::size_t length) {
  constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
  if (blocks_.empty() || used_ + length > size_) {
    size_ = std::max(kBlock, length);
    blocks_.push_back(std::unique_ptr<char[]>(new char[size_]));  // not zeroed: written first
    TakeMemory(blocks_.back().get(), size_);
    used_ = 0;
  }
  const auto offset = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
  char* at = blocks_.back().get() + used_;
  used_ += length;
  if (size_ > kBlock) used_ = size_;  // a block of one long text takes nothing more
  return {offset, at};
}

uint32_t BoardList::TextArena::Store(std::string_view text) {
  if (text.empty()) return 0;
  const auto [offset, at] = Allocate(text.size());
  std::memcpy(at, text.data(), text.size());
  return offset;
}

BoardList::BoardList(bool keepSide) : keepSide_(keepSide) {
  // Room for every board the database can hold, so that nothing is copied as the lists grow:
  // pages never used cost no memory.
  records_.reserve(static_cast<std::size_t>(kMaxRecords));
  if (!keepSide_) return;
  side_.reserve(static_cast<std::size_t>(kMaxRecords));
  hostTable_.assign(std::size_t{1} << 16, 0);  // a host a board without growing
}

void BoardList::AddPcboardSources(uint16_t list, std::size_t first,
                                  const std::vector<uint32_t>& lines) {
  if (!keepSide_) return;
  SideRecordView record;
  record.sources.resize(1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    record.sources[0] = {list, lines[i], {}};
    TakeMemoryAhead(side_);
    side_.emplace_back();
    StoreSide(first + i, record);
  }
}

void BoardList::Decode(std::size_t board, SideRecordView& out) const {
  ParseSideRecord(SideRecordBytes(board), SIZE_MAX, out, nullptr);
}

void BoardList::StoreSide(std::size_t board, const SideRecordView& record) {
  const std::size_t length = SideRecordLength(record);
  const auto [offset, at] = text_.Allocate(length);
  WriteSideRecord(record, reinterpret_cast<unsigned char*>(at));
  side_[board] = {offset, static_cast<uint32_t>(length)};
}

void BoardList::Insert(std::vector<uint64_t>& table, std::size_t& entries, uint32_t hash,
                       uint32_t board) {
  if ((entries + 1) * 4 > table.size() * 3) {
    std::vector<uint64_t> old = std::move(table);
    table.assign(std::max<std::size_t>(std::size_t{1} << 12, old.size() * 2), 0);
    const std::size_t mask = table.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = (slot >> 32) & mask;
      while (table[i] != 0)
        i = (i + 1) & mask;
      table[i] = slot;
    }
  }
  const std::size_t mask = table.size() - 1;
  std::size_t i = hash & mask;
  while (table[i] != 0)
    i = (i + 1) & mask;
  table[i] = (uint64_t{hash} << 32) | (board + 1);
  ++entries;
}

template <typename Fits>
uint32_t BoardList::FindOnHost(uint32_t hash, Fits fits) const {
  if (hostTable_.empty()) return kNone;
  const std::size_t mask = hostTable_.size() - 1;
  for (std::size_t i = hash & mask; hostTable_[i] != 0; i = (i + 1) & mask) {
    if ((hostTable_[i] >> 32) != hash) continue;
    const auto board = static_cast<uint32_t>(hostTable_[i] & 0xFFFFFFFF) - 1;
    Decode(board, found_);
    if (fits(board, found_)) return board;
  }
  return kNone;
}

bool BoardList::Add(const BoardEntry& entry, const std::string& shownPath, bool onlyList) {
  // The board this entry lists again: one with a service on the same host and port, or (a
  // SyncTERM "Name (SSH)") one of the same name on the same host.
  uint32_t target = kNone;
  constexpr std::size_t kHashed = 8;  // entries have one or two services
  uint32_t hashes[kHashed];
  auto hashOf = [&](std::size_t i) {
    return i < kHashed ? hashes[i] : HashHost(entry.services[i].host);
  };
  for (std::size_t i = 0; i < entry.serviceCount; ++i) {
    const Service& s = entry.services[i];
    if (i < kHashed) {
      // Services on one host share a hash.
      hashes[i] = i > 0 && entry.services[i - 1].host == s.host ? hashes[i - 1] : HashHost(s.host);
    }
    if (target != kNone) continue;
    target = FindOnHost(hashOf(i), [&](uint32_t, const SideRecordView& record) {
      return HasHost(record, s.host, s.port);
    });
  }
  const bool named = !entry.mergeName.empty() && entry.serviceCount > 0;
  if (named && target == kNone) {
    target = FindOnHost(hashOf(0), [&](uint32_t board, const SideRecordView& record) {
      return HasHost(record, entry.services[0].host) &&
             EqualsNoCaseAscii(MergeNameView(FieldView(records_[board].bbsSysopName)),
                               MergeNameView(FieldView(entry.record.bbsSysopName)));
    });
  }

  const bool merged = target != kNone;
  SideRecordView& record = merged_;
  record.services.clear();
  record.sources.clear();
  record.phoneText = {};
  if (!merged) {
    if (records_.size() >= static_cast<std::size_t>(kMaxRecords)) {
      throw Error(kErrBadRecordNumber,
                  shownPath + ":" + std::to_string(entry.line) +
                      (onlyList ? ": the list holds more than 32,767 boards, more than the "
                                  "database's 16-bit record numbers allow; nothing was changed."
                                : ": the lists hold more than 32,767 boards in all, more than the "
                                  "database's 16-bit record numbers allow; nothing was changed."));
    }
    target = static_cast<uint32_t>(records_.size());
    TakeMemoryAhead(records_);
    records_.push_back(entry.record);
    TakeMemoryAhead(side_);
    side_.emplace_back();
    record.phoneText = entry.phoneText;
  } else {
    Decode(target, view_);
    record.services = view_.services;
    record.sources = view_.sources;
    record.phoneText = view_.phoneText;
    ListingRecord& board = records_[target];
    if (!HasDialUpNumber(board) && HasDialUpNumber(entry.record)) {
      board.phone = entry.record.phone;
      board.baudSupport = entry.record.baudSupport;
      record.phoneText = entry.phoneText;
    }
    if (TrimRight(FieldView(board.hoursFeatures)).empty()) {
      board.hoursFeatures = entry.record.hoursFeatures;
    }
    // "Name" names the board better than "Name (SSH)" did.
    const std::string_view have = TrimRight(FieldView(board.bbsSysopName));
    const std::string_view name = TrimRight(FieldView(entry.record.bbsSysopName));
    if (!entry.mergeName.empty() && have.size() > name.size() + 2 &&
        have.substr(0, name.size()) == name && have.substr(name.size(), 2) == " (") {
      board.bbsSysopName = entry.record.bbsSysopName;
    }
  }
  // One service a host and port: a second list that names another protocol there is taken to
  // be wrong about it.
  for (std::size_t i = 0; i < entry.serviceCount; ++i) {
    const Service& s = entry.services[i];
    if (HasHost(record, s.host, s.port) || record.services.size() == kMaxSideCount) continue;
    // The board is found by each of its hosts once.
    if (!HasHost(record, s.host)) Insert(hostTable_, indexedHosts_, hashOf(i), target);
    record.services.push_back({s.protocol, s.port, s.host});
  }
  if (record.sources.size() < kMaxSideCount) {
    record.sources.push_back(
        {entry.list, entry.line, std::string_view(entry.entryName).substr(0, kMaxSideText)});
  }
  StoreSide(target, record);
  return merged;
}

std::string_view BoardList::SideRecordBytes(std::size_t board) const {
  return text_.Text(side_[board].offset, side_[board].length);
}

void BoardList::FillSideRecord(std::size_t board, SideRecord& out) const {
  SideRecordView view;
  Decode(board, view);
  out.services.clear();
  for (const ServiceView& s : view.services)
    out.services.push_back({s.protocol, s.port, std::string(s.host)});
  out.phoneText.assign(view.phoneText);
  out.sources.clear();
  for (const SourceView& s : view.sources)
    out.sources.push_back({s.list, s.line, std::string(s.entry)});
}

bool BoardList::HasServices(std::size_t board) const {
  if (!keepSide_) return false;
  const std::string_view bytes = SideRecordBytes(board);
  return !bytes.empty() && bytes[0] != 0;
}

void BoardList::PrefetchSide(std::size_t board) const {
  if (board >= side_.size()) return;
  const std::string_view bytes = SideRecordBytes(board);
  __builtin_prefetch(bytes.data());
}

void ListReading::Warn(uint32_t line, const std::string& text) {
  if (warnings.size() >= kMaxWarnings) {
    ++unshownWarnings;
    return;
  }
  warnings.push_back(shownPath + ":" + std::to_string(line) + ": " + text);
}

void ListReading::Add(BoardList& boards, const BoardEntry& entry) {
  if (boards.Add(entry, shownPath, onlyList)) ++merged;
}

namespace {

// Sorts a[0..n) (positions of names already equal in their first `depth` folded bytes) by the
// names' first 16 bytes, folded, kept in `prefix`: a radix pass a byte. A few of them, or names
// whose 16 bytes are alike, are finished with comparisons of the names themselves, then their
// positions.
void SortByPrefix(uint32_t* a, std::size_t n, std::size_t depth, const unsigned char* prefix,
                  const ListingRecord* const* records, uint32_t* scratch) {
  constexpr std::size_t kPrefix = 32, kFew = 32;
  while (n > kFew && depth < kPrefix) {
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i)
      ++count[prefix[a[i] * kPrefix + depth]];
    if (std::find(std::begin(count), std::end(count), n) != std::end(count)) {
      ++depth;  // one byte for all of them: on to the next
      continue;
    }
    std::size_t start[256], place[256];
    std::size_t next = 0;
    for (int b = 0; b < 256; ++b) {
      start[b] = place[b] = next;
      next += count[b];
    }
    for (std::size_t i = 0; i < n; ++i)
      scratch[place[prefix[a[i] * kPrefix + depth]]++] = a[i];
    std::copy(scratch, scratch + n, a);
    for (int b = 0; b < 256; ++b) {
      if (count[b] > 1) SortByPrefix(a + start[b], count[b], depth + 1, prefix, records, scratch);
    }
    return;
  }
  std::sort(a, a + n, [&](uint32_t x, uint32_t y) {
    if (int c = std::memcmp(prefix + x * kPrefix, prefix + y * kPrefix, kPrefix)) return c < 0;
    if (NameOrderLess(*records[x], *records[y])) return true;
    if (NameOrderLess(*records[y], *records[x])) return false;
    return x < y;
  });
}

}  // namespace

void SortByName(std::vector<const ListingRecord*>::iterator from,
                std::vector<const ListingRecord*>::iterator to) {
  constexpr std::size_t kPrefix = 32;
  const std::vector<const ListingRecord*> records(from, to);
  const std::size_t n = records.size();
  std::vector<unsigned char> prefix(n * kPrefix);
  std::vector<uint32_t> order(n), scratch(n);
  TakeMemory(scratch.data(), n * sizeof(uint32_t));
  for (std::size_t i = 0; i < n; ++i) {
    UpperAsciiInto(records[i]->bbsSysopName.data(), kPrefix,
                   reinterpret_cast<char*>(prefix.data() + i * kPrefix));
    order[i] = static_cast<uint32_t>(i);
  }
  SortByPrefix(order.data(), n, 0, prefix.data(), records.data(), scratch.data());
  for (uint32_t i : order)
    *from++ = records[i];
}

bool NameOrderLess(const ListingRecord& a, const ListingRecord& b) {
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const char x = UpperAscii(a.bbsSysopName[i]), y = UpperAscii(b.bbsSysopName[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return std::memcmp(a.bbsSysopName.data(), b.bbsSysopName.data(), kNameWidth) < 0;
}

}  // namespace dex
