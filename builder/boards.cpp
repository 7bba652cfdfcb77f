#include "builder/boards.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"

namespace dex {

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;

uint64_t HashServiceKey(std::string_view host, uint16_t port) {
  uint64_t h = kFnvBasis;
  for (char c : host)
    h = (h ^ static_cast<unsigned char>(UpperAscii(c))) * kFnvPrime;
  h = (h ^ (port & 0xFF)) * kFnvPrime;
  h = (h ^ (port >> 8)) * kFnvPrime;
  return h ^ (h >> 29);
}

uint64_t HashText(std::string_view text) {
  uint64_t h = kFnvBasis;
  for (char c : text)
    h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h ^ (h >> 29);
}

}  // namespace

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

BoardList::BoardList(bool keepSide) : keepSide_(keepSide) {
  // Room for every board the database can hold: pages never used cost no memory.
  records_.reserve(static_cast<std::size_t>(kMaxRecords));
  if (keepSide_) side_.reserve(static_cast<std::size_t>(kMaxRecords));
}

void BoardList::AddPcboardSources(uint16_t list, std::size_t first,
                                  const std::vector<uint32_t>& lines) {
  if (!keepSide_) return;
  BoardEntry entry;
  entry.list = list;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    side_.emplace_back();
    entry.line = lines[i];
    AddSourceTo(static_cast<uint32_t>(first + i), entry);
  }
}

uint32_t BoardList::Store(std::string_view text) {
  const auto offset = static_cast<uint32_t>(text_.size());
  text_.append(text);
  return offset;
}

void BoardList::Grow(std::vector<uint32_t>& table, std::size_t entries,
                     const std::function<uint64_t(uint32_t)>& hashOf) {
  if ((entries + 1) * 2 <= table.size()) return;
  std::vector<uint32_t> old = std::move(table);
  table.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
  const std::size_t mask = table.size() - 1;
  for (uint32_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = hashOf(slot - 1) & mask;
    while (table[i] != 0)
      i = (i + 1) & mask;
    table[i] = slot;
  }
}

uint32_t BoardList::FindService(std::string_view host, uint16_t port) const {
  if (serviceTable_.empty()) return kNone;
  const std::size_t mask = serviceTable_.size() - 1;
  for (std::size_t i = HashServiceKey(host, port) & mask; serviceTable_[i] != 0;
       i = (i + 1) & mask) {
    const ServiceSlot& s = services_[serviceTable_[i] - 1];
    if (s.port == port && EqualsNoCaseAscii(Text(s.hostOffset, s.hostLength), host)) {
      return serviceTable_[i] - 1;
    }
  }
  return kNone;
}

void BoardList::IndexService(uint32_t slot) {
  const ServiceSlot& s = services_[slot];
  if (FindService(Text(s.hostOffset, s.hostLength), s.port) != kNone) return;
  indexedServices_++;
  Grow(serviceTable_, indexedServices_, [this](uint32_t i) {
    return HashServiceKey(Text(services_[i].hostOffset, services_[i].hostLength),
                          services_[i].port);
  });
  const std::size_t mask = serviceTable_.size() - 1;
  std::size_t i = HashServiceKey(Text(s.hostOffset, s.hostLength), s.port) & mask;
  while (serviceTable_[i] != 0)
    i = (i + 1) & mask;
  serviceTable_[i] = slot + 1;
}

uint32_t BoardList::FindName(std::string_view key) const {
  if (nameTable_.empty()) return kNone;
  const std::size_t mask = nameTable_.size() - 1;
  for (std::size_t i = HashText(key) & mask; nameTable_[i] != 0; i = (i + 1) & mask) {
    const NameKey& n = names_[nameTable_[i] - 1];
    if (Text(n.offset, n.length) == key) return n.board;
  }
  return kNone;
}

void BoardList::IndexName(std::string_view key, uint32_t board) {
  if (FindName(key) != kNone) return;
  names_.push_back({Store(key), static_cast<uint32_t>(key.size()), board});
  Grow(nameTable_, names_.size(),
       [this](uint32_t i) { return HashText(Text(names_[i].offset, names_[i].length)); });
  const std::size_t mask = nameTable_.size() - 1;
  std::size_t i = HashText(key) & mask;
  while (nameTable_[i] != 0)
    i = (i + 1) & mask;
  nameTable_[i] = static_cast<uint32_t>(names_.size());
}

void BoardList::AddServiceTo(uint32_t board, const Service& service) {
  SideRow& row = side_[board];
  // One service a host and port: a second list that names another protocol there is taken to
  // be wrong about it.
  for (uint32_t s = row.firstService; s != kNone; s = services_[s].next) {
    const ServiceSlot& have = services_[s];
    if (have.port == service.port &&
        EqualsNoCaseAscii(Text(have.hostOffset, have.hostLength), service.host)) {
      return;
    }
  }
  if (row.serviceCount == kMaxSideCount) return;
  const auto slot = static_cast<uint32_t>(services_.size());
  services_.push_back({Store(service.host), board, kNone, service.port,
                       static_cast<uint8_t>(service.host.size()), service.protocol});
  if (row.lastService == kNone) {
    row.firstService = slot;
  } else {
    services_[row.lastService].next = slot;
  }
  row.lastService = slot;
  ++row.serviceCount;
  IndexService(slot);
}

void BoardList::AddSourceTo(uint32_t board, const BoardEntry& entry) {
  SideRow& row = side_[board];
  if (row.sourceCount == kMaxSideCount) return;
  const std::string_view name = std::string_view(entry.entryName).substr(0, kMaxSideText);
  const auto slot = static_cast<uint32_t>(sources_.size());
  sources_.push_back(
      {entry.line, Store(name), kNone, static_cast<uint16_t>(name.size()), entry.list});
  if (row.lastSource == kNone) {
    row.firstSource = slot;
  } else {
    sources_[row.lastSource].next = slot;
  }
  row.lastSource = slot;
  ++row.sourceCount;
}

bool BoardList::Add(const BoardEntry& entry, const std::string& shownPath, bool onlyList) {
  uint32_t target = kNone;
  for (std::size_t i = 0; i < entry.serviceCount && target == kNone; ++i) {
    const uint32_t s = FindService(entry.services[i].host, entry.services[i].port);
    if (s != kNone) target = services_[s].board;
  }
  std::string nameKey;
  if (!entry.mergeName.empty() && entry.serviceCount > 0) {
    nameKey = entry.mergeName + '\n' + LowerAscii(entry.services[0].host);
    if (target == kNone) target = FindName(nameKey);
  }
  const bool merged = target != kNone;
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
    records_.push_back(entry.record);
    side_.emplace_back();
  } else {
    ListingRecord& board = records_[target];
    SideRow& row = side_[target];
    if (!HasDialUpNumber(board) && HasDialUpNumber(entry.record)) {
      board.phone = entry.record.phone;
      board.baudSupport = entry.record.baudSupport;
      row.phoneLength = 0;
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
  SideRow& row = side_[target];
  if (!entry.phoneText.empty() && row.phoneLength == 0 &&
      FieldView(records_[target].phone) == FieldView(entry.record.phone)) {
    const std::string_view phone = std::string_view(entry.phoneText).substr(0, kMaxSideText);
    row.phoneOffset = Store(phone);
    row.phoneLength = static_cast<uint16_t>(phone.size());
  }
  for (std::size_t i = 0; i < entry.serviceCount; ++i)
    AddServiceTo(target, entry.services[i]);
  AddSourceTo(target, entry);
  if (!nameKey.empty()) IndexName(nameKey, target);
  return merged;
}

void BoardList::FillSideRecord(std::size_t board, SideRecord& out) const {
  const SideRow& row = side_[board];
  out.services.resize(row.serviceCount);
  std::size_t i = 0;
  for (uint32_t s = row.firstService; s != kNone; s = services_[s].next, ++i) {
    const ServiceSlot& slot = services_[s];
    out.services[i].protocol = slot.protocol;
    out.services[i].port = slot.port;
    out.services[i].host.assign(Text(slot.hostOffset, slot.hostLength));
  }
  out.phoneText.assign(Text(row.phoneOffset, row.phoneLength));
  out.sources.resize(row.sourceCount);
  i = 0;
  for (uint32_t s = row.firstSource; s != kNone; s = sources_[s].next, ++i) {
    const SourceSlot& slot = sources_[s];
    out.sources[i].list = slot.list;
    out.sources[i].line = slot.line;
    out.sources[i].entry.assign(Text(slot.entryOffset, slot.entryLength));
  }
}

bool BoardList::HasServices(std::size_t board) const {
  return keepSide_ && side_[board].serviceCount > 0;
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

bool NameOrderLess(const ListingRecord& a, const ListingRecord& b) {
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const char x = UpperAscii(a.bbsSysopName[i]), y = UpperAscii(b.bbsSysopName[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return std::memcmp(a.bbsSysopName.data(), b.bbsSysopName.data(), kNameWidth) < 0;
}

}  // namespace dex
