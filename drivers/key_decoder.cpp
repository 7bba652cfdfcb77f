#include "drivers/key_decoder.h"

#include <array>

#include "drivers/keys.h"

namespace dex {

namespace {

struct Sequence {
  std::string_view bytes;
  int code;  // key code as the kit sees it (256 + scan)
};

// Every sequence a terminal sends for the keys the door knows. xterm and its descendants send
// ESC O P..S and ESC [ n ~; the Linux console ESC [ [ A..E; vt220-style terminals ESC [ 11~..14~.
constexpr std::array kSequences = {
    // F1-F10
    Sequence{"\x1bOP", kKeyF1},
    Sequence{"\x1bOQ", kKeyF1 + 1},
    Sequence{"\x1bOR", kKeyF1 + 2},
    Sequence{"\x1bOS", kKeyF1 + 3},
    Sequence{"\x1b[11~", kKeyF1},
    Sequence{"\x1b[12~", kKeyF1 + 1},
    Sequence{"\x1b[13~", kKeyF1 + 2},
    Sequence{"\x1b[14~", kKeyF1 + 3},
    Sequence{"\x1b[[A", kKeyF1},
    Sequence{"\x1b[[B", kKeyF1 + 1},
    Sequence{"\x1b[[C", kKeyF1 + 2},
    Sequence{"\x1b[[D", kKeyF1 + 3},
    Sequence{"\x1b[[E", kKeyF5},
    Sequence{"\x1b[15~", kKeyF5},
    Sequence{"\x1b[17~", kKeyF1 + 5},
    Sequence{"\x1b[18~", kKeyF1 + 6},
    Sequence{"\x1b[19~", kKeyF8},
    Sequence{"\x1b[20~", kKeyF1 + 8},
    Sequence{"\x1b[21~", kKeyF10},
    Sequence{"\x1b[21;5~", kKeyCtrlF10},
    // Home, End
    Sequence{"\x1b[H", kKeyHome},
    Sequence{"\x1b[1~", kKeyHome},
    Sequence{"\x1b[7~", kKeyHome},
    Sequence{"\x1bOH", kKeyHome},
    Sequence{"\x1b[F", kKeyEnd},
    Sequence{"\x1b[4~", kKeyEnd},
    Sequence{"\x1b[8~", kKeyEnd},
    Sequence{"\x1bOF", kKeyEnd},
    // PgUp, PgDn
    Sequence{"\x1b[5~", kKeyPgUp},
    Sequence{"\x1b[6~", kKeyPgDn},
    // Arrows, in normal and application cursor mode
    Sequence{"\x1b[A", kKeyUp},
    Sequence{"\x1b[B", kKeyDown},
    Sequence{"\x1b[C", kKeyRight},
    Sequence{"\x1b[D", kKeyLeft},
    Sequence{"\x1bOA", kKeyUp},
    Sequence{"\x1bOB", kKeyDown},
    Sequence{"\x1bOC", kKeyRight},
    Sequence{"\x1bOD", kKeyLeft},
};

constexpr unsigned char kEsc = 0x1b;

KeyDecode Plain(unsigned char byte) {
  return {KeyDecode::kPlain, PlainKeyWord(byte), 1};
}

// Length of the control sequence (ESC [ parameters intermediates final, or ESC O final) at the
// start of bytes; 0 when incomplete; -1 when it is broken off by a byte that cannot be in it (the
// sequence up to that byte is dropped).
long GenericSequenceLength(std::string_view bytes, std::size_t* brokenAt) {
  if (bytes.size() < 3) return 0;
  if (bytes[1] == 'O') return 3;
  std::size_t i = 2;
  if (bytes[i] == '[') ++i;  // the Linux console's ESC [ [ letter
  for (; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) return static_cast<long>(i + 1);
    if (c < 0x20 || c > 0x3f) {
      *brokenAt = i;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int PlainKeyWord(unsigned char byte) {
  if (byte == kEsc) return kBiosWordEscape;
  if (byte == kKeyDelete) return BiosWordOfChar(kKeyBackspace);
  return BiosWordOfChar(byte);
}

KeyDecode DecodeKey(std::string_view bytes, bool timedOut) {
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc || bytes.size() == 1) {
    if (first == kEsc && !timedOut) return {};
    return Plain(first);
  }
  for (const auto& s : kSequences) {
    if (bytes.starts_with(s.bytes))
      return {KeyDecode::kKey, BiosWordOfExtended(s.code), s.bytes.size()};
  }
  if (bytes[1] != '[' && bytes[1] != 'O') return Plain(first);  // Esc, then another key
  std::size_t brokenAt = 0;
  long length = GenericSequenceLength(bytes, &brokenAt);
  if (length > 0) return {KeyDecode::kDropped, 0, static_cast<std::size_t>(length)};
  if (length < 0) return {KeyDecode::kDropped, 0, brokenAt};
  // Incomplete: a key of the table still arriving, or an unknown sequence.
  if (timedOut) return Plain(first);
  return {};
}

}  // namespace dex
