#include "builder/boards.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"

namespace dex {

namespace {

// A host hashed eight bytes at a time, each byte's 0x20 bit set first: hosts alike but for the
// case of their letters hash alike (and a few others with them; a hash found is checked against
// the host's bytes). The last eight overlap the ones before; a shorter host is read as two
// pieces that overlap.
uint32_t HashHost(std::string_view host) {
  constexpr uint64_t kCase = 0x2020202020202020ull, kMultiplier = 0xC2B2AE3D27D4EB4Full;
  const char* p = host.data();
  const std::size_t n = host.size();
  auto load = [](const char* at, auto word) {
    std::memcpy(&word, at, sizeof word);
    return static_cast<uint64_t>(word);
  };
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  auto mix = [&h](uint64_t word) {
    h = (h ^ (word | kCase)) * kMultiplier;
    h ^= h >> 29;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8)
      mix(load(p + at, uint64_t{}));
    mix(load(p + n - 8, uint64_t{}));
  } else if (n >= 4) {
    mix(load(p, uint32_t{}) | load(p + n - 4, uint32_t{}) << 32);
  } else if (n > 0) {
    mix(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
        static_cast<unsigned char>(p[n - 1]) << 16);
  }
  h *= 0x165667B19E3779F9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Copied to blank a record: fewer steps than a fill of each field.
const ListingRecord kBlankRecord;

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The services of an encoded side record (listing/side_file.h), each told to visit(port, host)
// until it returns true; whether one did.
template <typename Visit>
bool AnyService(std::string_view record, Visit visit) {
  const unsigned char* p = Bytes(record);
  std::size_t at = 1;
  for (unsigned i = 0, count = p[0]; i < count; ++i) {
    const auto port = static_cast<uint16_t>(p[at + 1] | p[at + 2] << 8);
    const std::size_t length = p[at + 3];
    if (visit(port, record.substr(at + 4, length))) return true;
    at += 4 + length;
  }
  return false;
}

bool SameHost(std::string_view a, std::string_view b) {
  return EqualsNoCaseAscii(a, b);
}

// Where the parts of an encoded side record begin: its services' end (the phone text's length
// follows), its source count.
struct SideParts {
  std::size_t servicesEnd = 1;
  std::size_t phoneLength = 0;
  std::size_t sourceCount = 0;
  std::size_t sourcesAt = 4;  // the first source
};

SideParts PartsOf(std::string_view record) {
  SideParts parts;
  if (record.empty()) return parts;
  const unsigned char* p = Bytes(record);
  std::size_t at = 1;
  for (unsigned i = 0, count = p[0]; i < count; ++i)
    at += 4 + p[at + 3];
  parts.servicesEnd = at;
  parts.phoneLength = static_cast<std::size_t>(p[at] | p[at + 1] << 8);
  at += 2 + parts.phoneLength;
  parts.sourceCount = p[at];
  parts.sourcesAt = at + 1;
  return parts;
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

void PreferLargePages(const void* from, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto start = reinterpret_cast<uintptr_t>(from);
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1),
                  last = (start + bytes) & ~(kLargePage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)from;
  (void)bytes;
#endif
}

PresentMemory::PresentMemory(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  size_ = std::max<std::size_t>((bytes + page - 1) & ~(page - 1), page);
  // From a large page's boundary, so that each whole 2 MB of it can be one.
  const bool large = size_ >= kLargePage;
  const std::size_t mapped = size_ + (large ? kLargePage : 0);
  void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t first = large ? (start + kLargePage - 1) & ~(kLargePage - 1) : start;
  if (first > start) ::munmap(map, first - start);
  if (start + mapped > first + size_) {
    ::munmap(reinterpret_cast<void*>(first + size_), start + mapped - (first + size_));
  }
  data_ = reinterpret_cast<void*>(first);
  if (large) PreferLargePages(data_, size_);
  TakeMemory(data_, size_);
}

PresentMemory::~PresentMemory() {
  ::munmap(data_, size_);
}

void BoardEntry::Reset() {
  record = kBlankRecord;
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
  // Appended to the emptied host: fewer steps than assign, which allows for an overlap.
  s.host.clear();
  s.host.append(host);
}

void BoardList::TextArena::FreeBlock::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kLargePage});
}

std::pair<uint32_t, char*> BoardList::TextArena::AllocateAnew(std::size_t length) {
  static_assert(kBlock == kLargePage);
  if (blocks_.empty() || used_ + length > size_) {
    size_ = std::max(kBlock, length);
    // Not zeroed: written first.
    blocks_.emplace_back(static_cast<char*>(::operator new[](size_, std::align_val_t{kLargePage})));
    used_ = 0;
    // The first block is taken as it fills, a page at a time (a small list uses a few pages of
    // it); the next ones only come for a large list, in large pages.
    if (large || blocks_.size() > 1) {
      PreferLargePages(blocks_.back().get(), size_);
      TakeMemory(blocks_.back().get(), size_);
      taken_ = SIZE_MAX;
    }
  }
  if (used_ + length > taken_) {
    constexpr std::size_t kStretch = 64 * 1024;
    const std::size_t upTo = std::min(size_, (used_ + length + kStretch) & ~(kStretch - 1));
    TakeMemory(blocks_.back().get() + taken_, upTo - taken_);
    taken_ = upTo;
  }
  const auto offset = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
  char* at = blocks_.back().get() + used_;
  used_ += length;
  if (size_ > kBlock) used_ = size_;  // a block of one long text takes nothing more
  return {offset, at};
}

void BoardList::HashSlots::Grow() {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(std::size_t{1} << 12, old.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = (slot >> 32) & mask;
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

BoardList::BoardList(bool keepSide, bool large) : keepSide_(keepSide) {
  // Room for every board the database can hold, so that nothing is copied as the lists grow:
  // pages never used cost no memory.
  records_.reserve(static_cast<std::size_t>(kMaxRecords));
  text_.large = large;
  if (large) PreferLargePages(records_.data(), records_.capacity() * sizeof(ListingRecord));
  if (!keepSide_) return;
  side_.reserve(static_cast<std::size_t>(kMaxRecords));
  hosts_ = HashSlots(std::size_t{1} << 16);
}

void BoardList::AddPcboardSources(uint16_t list, std::size_t first,
                                  const std::vector<uint32_t>& lines) {
  if (!keepSide_) return;
  BoardEntry entry;
  entry.list = list;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    entry.line = lines[i];
    TakeMemoryAhead(side_);
    side_.emplace_back();
    StoreSide(static_cast<uint32_t>(first + i), {}, entry, {}, {});
  }
}

void BoardList::StoreSide(uint32_t board, std::string_view old, const BoardEntry& entry,
                          const std::vector<uint32_t>& added, std::string_view phoneText) {
  const SideParts parts = old.empty() ? SideParts() : PartsOf(old);
  const std::size_t services = (old.empty() ? 0 : Bytes(old)[0]) + added.size();
  const bool withSource = parts.sourceCount < kMaxSideCount;
  const std::string_view source = std::string_view(entry.entryName).substr(0, kMaxSideText);
  phoneText = phoneText.substr(0, kMaxSideText);
  std::size_t length = parts.servicesEnd + 2 + phoneText.size() + 1 +
                       (old.empty() ? 0 : old.size() - parts.sourcesAt) +
                       (withSource ? 8 + source.size() : 0);
  for (uint32_t i : added)
    length += 4 + entry.services[i].host.size();
  const auto [offset, at] = text_.Allocate(length);
  auto* p = reinterpret_cast<unsigned char*>(at);
  auto put = [&p](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      *p++ = static_cast<unsigned char>(value >> (8 * i));
  };
  auto copy = [&p](std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return;  // an empty view may have no address
    // Hosts and addresses in two moves that overlap, not a call for a length known only now.
    if (n >= 16 && n <= 32) {
      std::memcpy(p, text.data(), 16);
      std::memcpy(p + n - 16, text.data() + n - 16, 16);
    } else if (n >= 8 && n < 16) {
      std::memcpy(p, text.data(), 8);
      std::memcpy(p + n - 8, text.data() + n - 8, 8);
    } else {
      std::memcpy(p, text.data(), n);
    }
    p += n;
  };
  put(services, 1);
  if (!old.empty()) copy(old.substr(1, parts.servicesEnd - 1));
  for (uint32_t i : added) {
    const Service& s = entry.services[i];
    put(static_cast<uint64_t>(s.protocol), 1);
    put(s.port, 2);
    put(s.host.size(), 1);
    copy(s.host);
  }
  put(phoneText.size(), 2);
  copy(phoneText);
  put(parts.sourceCount + (withSource ? 1 : 0), 1);
  if (!old.empty()) copy(old.substr(parts.sourcesAt));
  if (withSource) {
    put(entry.list, 2);
    put(entry.line, 4);
    put(source.size(), 2);
    copy(source);
  }
  side_[board] = {offset, static_cast<uint32_t>(length)};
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
    target = FindOnHost(hashOf(i), [&](uint32_t board) {
      return AnyService(SideRecordBytes(board), [&](uint16_t port, std::string_view host) {
        return port == s.port && SameHost(host, s.host);
      });
    });
  }
  const bool named = !entry.mergeName.empty() && entry.serviceCount > 0;
  if (named && target == kNone) {
    const std::string_view host = entry.services[0].host;
    std::string_view name;
    bool nameKnown = false;
    target = FindOnHost(hashOf(0), [&](uint32_t board) {
      if (!AnyService(SideRecordBytes(board),
                      [&](uint16_t, std::string_view h) { return SameHost(h, host); })) {
        return false;
      }
      if (!nameKnown) name = MergeNameView(FieldView(entry.record.bbsSysopName));
      nameKnown = true;
      return EqualsNoCaseAscii(MergeNameView(FieldView(records_[board].bbsSysopName)), name);
    });
  }

  const bool merged = target != kNone;
  std::string_view old, phoneText = entry.phoneText;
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
  } else {
    old = SideRecordBytes(target);
    const SideParts parts = PartsOf(old);
    phoneText = old.substr(parts.servicesEnd + 2, parts.phoneLength);
    ListingRecord& board = records_[target];
    if (!HasDialUpNumber(board) && HasDialUpNumber(entry.record)) {
      board.phone = entry.record.phone;
      board.baudSupport = entry.record.baudSupport;
      phoneText = entry.phoneText;
    }
    if (WithoutPadding(FieldView(board.hoursFeatures)).empty()) {
      board.hoursFeatures = entry.record.hoursFeatures;
    }
    // "Name" names the board better than "Name (SSH)" did.
    const std::string_view have = WithoutPadding(FieldView(board.bbsSysopName));
    const std::string_view name = WithoutPadding(FieldView(entry.record.bbsSysopName));
    if (!entry.mergeName.empty() && have.size() > name.size() + 2 &&
        have.substr(0, name.size()) == name && have.substr(name.size(), 2) == " (") {
      board.bbsSysopName = entry.record.bbsSysopName;
    }
  }
  // One service a host and port: a second list that names another protocol there is taken to
  // be wrong about it.
  added_.clear();
  std::size_t services = old.empty() ? 0 : Bytes(old)[0];
  auto addedHas = [&](std::string_view host, int port) {
    for (uint32_t a : added_) {
      if ((port < 0 || entry.services[a].port == port) && SameHost(entry.services[a].host, host))
        return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < entry.serviceCount; ++i) {
    const Service& s = entry.services[i];
    const auto oldHas = [&](int port) {
      return !old.empty() && AnyService(old, [&](uint16_t p, std::string_view h) {
        return (port < 0 || p == port) && SameHost(h, s.host);
      });
    };
    if (services == kMaxSideCount || oldHas(s.port) || addedHas(s.host, s.port)) continue;
    // The board is found by each of its hosts once.
    if (!oldHas(-1) && !addedHas(s.host, -1)) hosts_.Add(hashOf(i), target);
    added_.push_back(static_cast<uint32_t>(i));
    ++services;
  }
  StoreSide(target, old, entry, added_, phoneText);
  return merged;
}

std::string_view BoardList::SideRecordBytes(std::size_t board) const {
  return text_.Text(side_[board].offset, side_[board].length);
}

void BoardList::FillSideRecord(std::size_t board, SideRecord& out) const {
  SideRecordView view;
  ParseSideRecord(SideRecordBytes(board), SIZE_MAX, view, nullptr);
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

// A name's place in the name order: its first 32 bytes folded, as four big-endian words (so
// that words compare as the bytes do), and its position.
constexpr std::size_t kKeyWords = 4;
struct NameKey {
  uint64_t words[kKeyWords];
  uint32_t position;
};

uint64_t FoldedWord(const char* bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  // a-z to A-Z in every byte at once (as UpperAsciiInto does).
  const uint64_t low = word & ~kHigh;
  word ^= (((low + (0x80 - 'a') * kOnes) ^ (low + (0x80 - 'z' - 1) * kOnes)) & ~word & kHigh) >> 2;
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

unsigned KeyByte(const NameKey& key, std::size_t depth) {
  return static_cast<unsigned>(key.words[depth / 8] >> (56 - 8 * (depth % 8))) & 0xFF;
}

// Sorts the n keys at `keys` (names already equal in their first `depth` folded bytes) into
// `home`, which is either `keys` or `other`; the other one of the two is room to work in. A radix
// pass a byte moves the keys (with their positions: no look at the records, which lie all over
// memory) from one to the other, the next pass back. A few of them, or names whose 32 bytes are
// alike, are finished by comparisons: the words, then the names themselves, then the positions.
void SortNameKeys(NameKey* keys, NameKey* other, NameKey* home, std::size_t n, std::size_t depth,
                  const ListingRecord* const* records) {
  constexpr std::size_t kKeyBytes = 8 * kKeyWords, kFew = 32;
  while (n > kFew && depth < kKeyBytes) {
    // The bytes all of them share (the "Harbor " of many names) are passed over at once.
    const std::size_t w = depth / 8;
    const uint64_t unseen = ~uint64_t{0} >> (8 * (depth % 8));
    uint64_t differ = 0;
    for (std::size_t i = 1; i < n; ++i)
      differ |= keys[i].words[w] ^ keys[0].words[w];
    differ &= unseen;
    if (differ == 0) {
      depth = 8 * (w + 1);
      continue;
    }
    depth = 8 * w + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
    uint32_t count[256] = {};
    unsigned low = 255, high = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned b = KeyByte(keys[i], depth);
      ++count[b];
      low = std::min(low, b);
      high = std::max(high, b);
    }
    std::size_t start[256], place[256];
    std::size_t next = 0;
    for (unsigned b = low; b <= high; ++b) {
      start[b] = place[b] = next;
      next += count[b];
    }
    for (std::size_t i = 0; i < n; ++i)
      other[place[KeyByte(keys[i], depth)]++] = keys[i];
    for (unsigned b = low; b <= high; ++b) {
      const std::size_t at = start[b];
      if (count[b] > 1) {
        SortNameKeys(other + at, keys + at, home + at, count[b], depth + 1, records);
      } else if (count[b] == 1) {
        home[at] = other[at];
      }
    }
    return;
  }
  if (keys != home) std::copy(keys, keys + n, home);
  const auto less = [&](const NameKey& x, const NameKey& y) {
    for (std::size_t w = depth / 8; w < kKeyWords; ++w) {  // the words before are alike
      if (x.words[w] != y.words[w]) return x.words[w] < y.words[w];
    }
    if (NameOrderLess(*records[x.position], *records[y.position])) return true;
    if (NameOrderLess(*records[y.position], *records[x.position])) return false;
    return x.position < y.position;
  };
  if (n > kFew) {  // many names alike in their 32 bytes
    std::sort(home, home + n, less);
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {  // few: by insertion
    const NameKey key = home[i];
    std::size_t j = i;
    for (; j > 0 && less(key, home[j - 1]); --j)
      home[j] = home[j - 1];
    home[j] = key;
  }
}

}  // namespace

void SortByName(std::vector<const ListingRecord*>::iterator from,
                std::vector<const ListingRecord*>::iterator to) {
  const auto n = static_cast<std::size_t>(to - from);
  if (n < 2) return;
  // The keys and room for the sort to move them to, which then holds the records in their new
  // order.
  static_assert(sizeof(NameKey) >= sizeof(const ListingRecord*));
  const PresentMemory memory(2 * n * sizeof(NameKey));
  auto* keys = static_cast<NameKey*>(memory.data());
  NameKey* other = keys + n;
  const ListingRecord* const* records = &*from;
  for (std::size_t i = 0; i < n; ++i) {
    const char* name = records[i]->bbsSysopName.data();
    for (std::size_t w = 0; w < kKeyWords; ++w)
      keys[i].words[w] = FoldedWord(name + 8 * w);
    keys[i].position = static_cast<uint32_t>(i);
  }
  SortNameKeys(keys, other, keys, n, 0, records);
  auto* sorted = reinterpret_cast<const ListingRecord**>(other);
  for (std::size_t i = 0; i < n; ++i)
    sorted[i] = records[keys[i].position];
  std::copy(sorted, sorted + n, from);
}

bool NameOrderLess(const ListingRecord& a, const ListingRecord& b) {
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const char x = UpperAscii(a.bbsSysopName[i]), y = UpperAscii(b.bbsSysopName[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return std::memcmp(a.bbsSysopName.data(), b.bbsSysopName.data(), kNameWidth) < 0;
}

}  // namespace dex
