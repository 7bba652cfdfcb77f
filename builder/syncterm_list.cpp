#include "builder/syncterm_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "builder/board_fields.h"
#include "builder/parser.h"

namespace dex {

namespace {

bool IsSectionLine(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '[';
}

// The name of a section line "[name]" (what stands between the brackets, trimmed).
std::string_view SectionName(std::string_view trimmed) {
  trimmed.remove_prefix(1);
  const std::size_t close = trimmed.rfind(']');
  if (close != std::string_view::npos) trimmed = trimmed.substr(0, close);
  return TrimBlanksTabs(trimmed);
}

bool IsKeyLine(std::string_view trimmed) {
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (char c : TrimBlanksAndTabs(trimmed.substr(0, equals))) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) {
      return false;
    }
  }
  return true;
}

// The lines of a list's start, each trimmed of blanks and tabs.
template <typename Visit>
void ForEachHeadLine(std::string_view head, Visit visit) {
  head = WithoutByteOrderMark(head);
  while (!head.empty()) {
    const std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!visit(TrimBlanksAndTabs(line))) return;
    if (nl == std::string_view::npos) return;
    head.remove_prefix(nl + 1);
  }
}

enum class Type { kNone, kTelnet, kSsh, kRlogin, kModem, kOther };

Type TypeOf(std::string_view value) {
  if (value.empty()) return Type::kNone;
  if (IsWordNoCase(value, "telnet")) return Type::kTelnet;
  if (IsWordNoCase(value, "ssh") || IsWordNoCase(value, "sshna")) return Type::kSsh;
  if (IsWordNoCase(value, "rlogin")) return Type::kRlogin;
  if (IsWordNoCase(value, "modem")) return Type::kModem;
  return Type::kOther;
}

// One section while its keys are read. Only the keys a board's record needs are kept.
struct Section {
  bool open = false;
  bool skip = false;  // a second section of the same name
  uint32_t line = 0;
  std::string name, address, port, type, comment;
  void Start(std::string_view sectionName, uint32_t at) {
    open = true;
    skip = false;
    line = at;
    name.assign(sectionName);
    address.clear();
    port.clear();
    type.clear();
    comment.clear();
  }
};

// The section names read so far, as 64-bit hashes of their upper-case forms (two names whose
// hashes are equal by chance are a risk of one in 2^64 a pair).
class NameSet {
 public:
  // Adds the name; false when it was there.
  bool Insert(std::string_view name) {
    // Eight bytes at a time, a-z folded to A-Z in every byte at once (as UpperAsciiInto does).
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t h = 0xCBF29CE484222325ull ^ name.size();
    for (std::size_t at = 0; at < name.size(); at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
      const uint64_t low = word & ~kHigh;
      word ^=
          (((low + (0x80 - 'a') * kOnes) ^ (low + (0x80 - 'z' - 1) * kOnes)) & ~word & kHigh) >> 2;
      h = (h ^ word) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    h *= 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    if (h == 0) h = 1;  // 0 marks an empty slot
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
    }
    slots_[i] = h;
    ++count_;
    return true;
  }

 private:
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (uint64_t h : old) {
      if (h == 0) continue;
      std::size_t i = h & mask;
      while (slots_[i] != 0)
        i = (i + 1) & mask;
      slots_[i] = h;
    }
  }
  std::vector<uint64_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace

bool LooksLikeSynctermList(std::string_view head) {
  bool first = true, keyFirst = false, found = false;
  ForEachHeadLine(head, [&](std::string_view line) {
    if (line.empty() || line.front() == ';') return true;
    if (IsSeparatorLine(line)) return false;  // a PCBoard listing's rule
    if (IsSectionLine(line)) {
      found = first || keyFirst;
      return false;
    }
    if (first) {
      if (!IsKeyLine(line)) return false;
      keyFirst = true;
    }
    first = false;
    return true;
  });
  return found;
}

bool IsEncryptedSynctermList(std::string_view head) {
  bool encrypted = false;
  ForEachHeadLine(head, [&](std::string_view line) {
    if (line.empty()) return true;
    encrypted = line.size() >= 8 && EqualsNoCaseAscii(line.substr(0, 8), "!encrypt");
    return false;
  });
  return encrypted;
}

void ReadSynctermList(LineReader& reader, BoardList& boards, ListReading& reading) {
  ListText text(reading.utf8);
  BoardEntry entry;
  entry.list = reading.list;
  Section section;
  NameSet names;
  std::string name;

  auto finish = [&]() {
    if (!section.open || section.skip) return;
    section.open = false;
    ++reading.entries;
    if (reading.onEntry) reading.onEntry(reading.entries);
    name.assign(text(section.name));
    if (name.empty()) {
      reading.Warn(section.line, "a section without a name; skipped.");
      return;
    }
    const Type type = TypeOf(section.type);
    if (type == Type::kNone || type == Type::kOther) {
      ++reading.notForCallers;  // not callable (Raw, Shell, no type ...)
      return;
    }
    entry.Reset();
    entry.line = section.line;
    std::vector<std::string_view> numbers;
    if (type == Type::kModem) {
      numbers = FindPhoneNumbers(section.address);
      if (numbers.empty()) {
        ++reading.notForCallers;
        return;
      }
    } else {
      if (const char* fault = HostFault(section.address)) {
        if (section.address.empty()) {
          reading.Warn(section.line, "the entry [" + name + "] has no Address; skipped.");
        } else {
          reading.Warn(section.line, std::string(fault) + " in the entry [" + name + "]; skipped.");
        }
        return;
      }
      uint16_t port = type == Type::kTelnet ? 23 : type == Type::kSsh ? 22 : 513;
      if (!section.port.empty() && !ParsePort(section.port, port)) {
        reading.Warn(section.line, "the Port of the entry [" + name +
                                       "] is not a port from 1 to 65535; skipped.");
        return;
      }
      entry.AddService(type == Type::kTelnet ? ServiceProtocol::kTelnet
                       : type == Type::kSsh  ? ServiceProtocol::kSsh
                                             : ServiceProtocol::kRlogin,
                       port, section.address);
    }
    SetNameAndSysop(entry.record, name, {});
    SetJoinedHours(entry.record, {text(section.comment)});
    entry.phoneText = SetPhone(entry.record, numbers);
    entry.entryName = name;
    entry.mergeName.assign(MergeNameView(name));
    reading.Add(boards, entry);
  };

  std::string_view line;
  while (reader.Next(line)) {
    if (reader.number() == 1) line = WithoutByteOrderMark(line);
    const std::string_view t = TrimBlanksTabs(line);
    if (t.empty() || t.front() == ';') continue;
    const auto lineNumber = static_cast<uint32_t>(reader.number());
    if (t.front() == '!') {
      const std::string_view directive = t.substr(0, t.find_first_of(" \t"));
      if (EqualsNoCaseAscii(directive, "!eof")) break;
      reading.Warn(lineNumber, "the directive " + UpperAscii(directive) +
                                   " is not followed by dexbuild; ignored.");
      continue;
    }
    if (IsSectionLine(t)) {
      finish();
      section.Start(SectionName(t), lineNumber);
      if (!names.Insert(section.name)) {
        section.skip = true;
        reading.Warn(lineNumber, "a second section [" + std::string(text(section.name)) +
                                     "]; the first of that name is kept, this one skipped.");
      }
      continue;
    }
    const std::size_t equals = t.find('=');
    if (equals == std::string_view::npos) {
      reading.Warn(lineNumber, "a line that is no section, no key=value and no comment; ignored.");
      continue;
    }
    if (!section.open) continue;  // SyncTERM's defaults
    const std::string_view key = TrimBlanksTabs(t.substr(0, equals));
    // The four keys a board needs, told apart by their length first.
    std::string* keep = nullptr;
    switch (key.size()) {
      case 7:
        if (IsWordNoCase(key, "address")) keep = &section.address;
        if (IsWordNoCase(key, "comment")) keep = &section.comment;
        break;
      case 4:
        if (IsWordNoCase(key, "port")) keep = &section.port;
        break;
      case 14:
        if (IsWordNoCase(key, "connectiontype")) keep = &section.type;
        break;
      default:
        break;
    }
    if (keep != nullptr) keep->assign(TrimBlanksTabs(t.substr(equals + 1)));
    // Every other key is SyncTERM's own, the secrets among them: left where it stands.
  }
  finish();
}

}  // namespace dex
