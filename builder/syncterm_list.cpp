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

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// Past the blanks and tabs from p; keys padded to a column lose eight blanks at a time.
const char* SkipBlanks(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != 0x2020202020202020ull) break;
  }
  while (p < end && IsBlankOrTab(*p))
    ++p;
  return p;
}

// Whether the `lower` word (4 to 16 lower-case letters) begins at p, without regard to case:
// two overlapping words of the text, each byte with its 0x20 bit set as IsWordNoCase does.
template <std::size_t N>
bool WordAt(const char* p, const char (&lower)[N]) {
  constexpr std::size_t n = N - 1;
  static_assert(n >= 4 && n <= 16);
  if constexpr (n <= 8) {
    uint32_t a, b, x, y;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    std::memcpy(&x, lower, 4);
    std::memcpy(&y, lower + n - 4, 4);
    return ((a | 0x20202020u) == x) & ((b | 0x20202020u) == y);
  } else {
    uint64_t a, b, x, y;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    std::memcpy(&x, lower, 8);
    std::memcpy(&y, lower + n - 8, 8);
    constexpr uint64_t kCase = 0x2020202020202020ull;
    return ((a | kCase) == x) & ((b | kCase) == y);
  }
}

// ListText's result for a text already trimmed of blanks and tabs: printable ASCII stands as it
// is, without the call.
std::string_view FieldText(ListText& text, std::string_view trimmed) {
  return AllWithin(trimmed, 0x20) ? trimmed : text(trimmed);
}

// The keys a board needs.
enum class Key { kOther, kAddress, kComment, kPort, kType };

// The key of a line from its first non-blank p, when it is one of the four a board needs and
// is followed (past blanks) by '=': then `value` is what follows, trimmed.
Key KeptKey(const char* p, const char* end, std::string_view& value) {
  const std::size_t room = static_cast<std::size_t>(end - p);
  Key key = Key::kOther;
  std::size_t length = 0;
  switch (*p | 0x20) {
    case 'a':
      if (room >= 7 && WordAt(p, "address")) key = Key::kAddress, length = 7;
      break;
    case 'c':
      if (room >= 14 && WordAt(p, "connectiontype")) {
        key = Key::kType, length = 14;
      } else if (room >= 7 && WordAt(p, "comment")) {
        key = Key::kComment, length = 7;
      }
      break;
    case 'p':
      if (room >= 4 && WordAt(p, "port")) key = Key::kPort, length = 4;
      break;
    default:
      return Key::kOther;
  }
  if (key == Key::kOther) return key;
  const char* equals = SkipBlanks(p + length, end);
  if (equals == end || *equals != '=') return Key::kOther;
  const char* from = equals + 1;
  if (from < end && IsBlankOrTab(*from)) from = SkipBlanks(from, end);
  while (end > from && IsBlankOrTab(end[-1]))
    --end;
  value = std::string_view(from, static_cast<std::size_t>(end - from));
  return key;
}

// A text of the list kept as a view of the reader's bytes, copied once the reader is about to
// move them.
struct HeldText {
  std::string_view view;
  std::string copy;
  void Hold() {
    if (view.empty() || view.data() == copy.data()) return;
    copy.assign(view);
    view = copy;
  }
};

// One section while its keys are read. Only what a board's record needs is kept, the type and
// port already made out.
struct Section {
  enum class Port { kNone, kGiven, kBad };
  bool open = false;
  bool skip = false;  // a second section of the same name
  uint32_t line = 0;
  HeldText name, address, comment;
  Type type = Type::kNone;
  Port portGiven = Port::kNone;
  uint16_t port = 0;
  void Start(std::string_view sectionName, uint32_t at) {
    open = true;
    skip = false;
    line = at;
    name.view = sectionName;
    address.view = {};
    comment.view = {};
    type = Type::kNone;
    portGiven = Port::kNone;
  }
  void Hold() {
    name.Hold();
    address.Hold();
    comment.Hold();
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
    auto add = [&](uint64_t word) {
      const uint64_t low = word & ~kHigh;
      word ^=
          (((low + (0x80 - 'a') * kOnes) ^ (low + (0x80 - 'z' - 1) * kOnes)) & ~word & kHigh) >> 2;
      h = (h ^ word) * 0x100000001B3ull;
      h ^= h >> 29;
    };
    const std::size_t size = name.size();
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, name.data() + at, 8);
      add(word);
    }
    if (at < size) {
      // The last bytes: the last eight of a longer name with those already taken shifted out,
      // else byte by byte (a fixed-size load costs less than a copy of any size).
      uint64_t word = 0;
      if (size >= 8) {
        std::memcpy(&word, name.data() + size - 8, 8);
        word >>= 8 * (8 - (size - at));
      } else {
        for (std::size_t i = at; i < size; ++i)
          word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i - at));
      }
      add(word);
    }
    h *= 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    if (h == 0) h = 1;  // 0 marks an empty slot
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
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

  auto finish = [&]() {
    if (!section.open || section.skip) return;
    section.open = false;
    ++reading.entries;
    if (reading.onEntry) reading.onEntry(reading.entries);
    // A view into the list or into `text`: used before text's next call.
    const std::string_view name = FieldText(text, section.name.view);
    if (name.empty()) {
      reading.Warn(section.line, "a section without a name; skipped.");
      return;
    }
    const Type type = section.type;
    if (type == Type::kNone || type == Type::kOther) {
      ++reading.notForCallers;  // not callable (Raw, Shell, no type ...)
      return;
    }
    const std::string_view address = section.address.view;
    entry.Reset();
    entry.line = section.line;
    std::vector<std::string_view> numbers;
    if (type == Type::kModem) {
      numbers = FindPhoneNumbers(address);
      if (numbers.empty()) {
        ++reading.notForCallers;
        return;
      }
      entry.phoneText = SetPhone(entry.record, numbers);
    } else {
      // A host of 1 to 255 printable characters without a blank has no fault (HostFault's rule).
      const char* fault =
          address.size() - 1 < 255 && AllWithin(address, 0x21) ? nullptr : HostFault(address);
      if (fault != nullptr) {
        if (address.empty()) {
          reading.Warn(section.line,
                       "the entry [" + std::string(name) + "] has no Address; skipped.");
        } else {
          reading.Warn(section.line,
                       std::string(fault) + " in the entry [" + std::string(name) + "]; skipped.");
        }
        return;
      }
      uint16_t port = type == Type::kTelnet ? 23 : type == Type::kSsh ? 22 : 513;
      if (section.portGiven == Section::Port::kBad) {
        reading.Warn(section.line, "the Port of the entry [" + std::string(name) +
                                       "] is not a port from 1 to 65535; skipped.");
        return;
      }
      if (section.portGiven == Section::Port::kGiven) port = section.port;
      entry.AddService(type == Type::kTelnet ? ServiceProtocol::kTelnet
                       : type == Type::kSsh  ? ServiceProtocol::kSsh
                                             : ServiceProtocol::kRlogin,
                       port, address);
      SetField(entry.record.phone, kNoNumberPhone);  // SetPhone's for no number, in line
    }
    // The name alone (no sysop), the comment alone: SetNameAndSysop and SetJoinedHours in line.
    SetField(entry.record.bbsSysopName, name);
    // Both empty since Reset: appended, without a general assignment's checks.
    entry.entryName.append(name);
    // Only a name ending in ")" can end in a "(protocol)"; any other is its own merge name (it
    // has no blanks after it).
    entry.mergeName.append(name.back() == ')' ? MergeNameView(name) : name);
    SetField(entry.record.hoursFeatures, FieldText(text, section.comment.view));
    reading.Add(boards, entry);
  };

  std::string_view line;
  for (;;) {
    // The section's texts are views of the lines read: copied before the reader moves them.
    if (!reader.NextKeepsLines()) section.Hold();
    if (!reader.Next(line)) break;
    if (reader.number() == 1) line = WithoutByteOrderMark(line);
    const char* end = line.data() + line.size();
    const char* p = line.data();
    while (p < end && IsBlankOrTab(*p))
      ++p;
    if (p == end || *p == ';') continue;
    const auto lineNumber = static_cast<uint32_t>(reader.number());
    if (*p == '!') {
      const std::string_view t = TrimBlanksTabs(line);
      const std::string_view directive = t.substr(0, t.find_first_of(" \t"));
      if (EqualsNoCaseAscii(directive, "!eof")) break;
      reading.Warn(lineNumber, "the directive " + UpperAscii(directive) +
                                   " is not followed by dexbuild; ignored.");
      continue;
    }
    if (*p == '[') {
      finish();
      // What the trimmed line holds between its '[' and its last ']' (trailing blanks hold none).
      std::string_view name(p + 1, static_cast<std::size_t>(end - p - 1));
      const std::size_t close = name.rfind(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      section.Start(TrimBlanksTabs(name), lineNumber);
      if (!names.Insert(section.name.view)) {
        section.skip = true;
        reading.Warn(lineNumber, "a second section [" + std::string(text(section.name.view)) +
                                     "]; the first of that name is kept, this one skipped.");
      }
      continue;
    }
    std::string_view value;
    const Key key = KeptKey(p, end, value);
    if (key == Key::kOther) {
      if (std::memchr(p, '=', static_cast<std::size_t>(end - p)) == nullptr) {
        reading.Warn(lineNumber,
                     "a line that is no section, no key=value and no comment; ignored.");
      }
      // Every other key is SyncTERM's own, the secrets among them: left where it stands.
      continue;
    }
    if (!section.open) continue;  // SyncTERM's defaults
    switch (key) {
      case Key::kAddress:
        section.address.view = value;
        break;
      case Key::kComment:
        section.comment.view = value;
        break;
      case Key::kType:
        section.type = TypeOf(value);
        break;
      case Key::kPort:
        section.portGiven = value.empty()                           ? Section::Port::kNone
                            : ParseTrimmedPort(value, section.port) ? Section::Port::kGiven
                                                                    : Section::Port::kBad;
        break;
      case Key::kOther:
        break;
    }
  }
  finish();
}

}  // namespace dex
