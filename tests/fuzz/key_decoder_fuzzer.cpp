// The sysop's keyboard decoder on any bytes: every decode makes progress within the bytes, a
// partial sequence is one only while it can still grow, a key is found the same whatever comes
// after it, and decoding the bytes the way the keyboard driver does (a partial sequence given up
// when its timer runs out) eats them all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/key_decoder.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::DecodeKey;
using dex::KeyDecode;
using dex::fuzzing::Check;

void CheckDecode(std::string_view bytes, bool timedOut, const KeyDecode& d) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  switch (d.kind) {
    case KeyDecode::kPartial:
      Check(!timedOut, "a partial sequence after its timer ran out");
      Check(first == 0x1b, "a partial sequence that does not begin with Esc");
      // Every shorter start of an unfinished sequence is unfinished too.
      for (std::size_t n = 1; n < bytes.size(); ++n)
        Check(DecodeKey(bytes.substr(0, n)).kind == KeyDecode::kPartial,
              "a start of a partial sequence decodes as something else");
      break;
    case KeyDecode::kPlain:
      Check(d.consumed == 1, "a plain key of more than one byte");
      Check(d.word == dex::PlainKeyWord(first), "a plain key with another word");
      break;
    case KeyDecode::kKey: {
      Check(d.consumed >= 2 && d.consumed <= bytes.size(), "a key outside its bytes");
      Check(d.word != 0 && (d.word & 0xFF) == 0, "a sequence key that is not an extended key");
      KeyDecode alone = DecodeKey(bytes.substr(0, d.consumed), timedOut);
      Check(alone.kind == KeyDecode::kKey && alone.word == d.word && alone.consumed == d.consumed,
            "a key decodes differently with the bytes after it");
      break;
    }
    case KeyDecode::kDropped:
      Check(d.consumed >= 2 && d.consumed <= bytes.size(), "a dropped sequence outside its bytes");
      Check(first == 0x1b, "a dropped sequence that does not begin with Esc");
      break;
    default:
      dex::fuzzing::Fail("an unknown decode kind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::string_view rest = bytes.substr(at);
    KeyDecode d = DecodeKey(rest, false);
    CheckDecode(rest, false, d);
    if (d.kind == KeyDecode::kPartial) {
      // The keyboard driver's timer: the Esc is given up as a key of its own.
      d = DecodeKey(rest, true);
      CheckDecode(rest, true, d);
    }
    Check(d.consumed >= 1 && d.consumed <= rest.size(), "a decode that makes no progress");
    at += d.consumed;
  }
  return 0;
}
