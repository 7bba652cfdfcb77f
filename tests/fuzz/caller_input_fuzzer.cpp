// The caller's input on any bytes, as the serial driver takes them from a socket line: through
// the telnet layer (bit 0 of byte 0) and the UTF-8 decoding (bit 1) to keys. Every key is a byte
// or a caller key code; the keys are the same however the reads split the bytes, as long as they
// come within the lone-Esc window (but for the Enter of a lone LF, which depends on whether the
// line came in one read); nothing stays pending once the window is over; no key is a
// NUL or an LF (padding goes, a lone LF is Enter); and the telnet layer answers with commands
// only, within its bound (a client's COMPRESS2 start included: nothing is inflated).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/caller_input.h"
#include "drivers/caller_key_decoder.h"
#include "drivers/keys.h"
#include "drivers/telnet.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::fuzzing::Check;

struct Run {
  std::vector<int> keys;
  std::string replies;
};

// Feeds the bytes in reads of `chunk` bytes, 10 ms apart; a read that gives the caller's input
// nothing but padding NULs (or telnet alone) takes no time, as the lone-Esc window waits for
// the bytes of keys only.
Run Feed(std::string_view bytes, bool telnet, dex::CallerCharset charset, std::size_t chunk) {
  dex::TelnetLayer layer;
  dex::CallerInput input;
  input.SetCharset(charset);
  Run run;
  int64_t now = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::string_view read = bytes.substr(at, chunk);
    std::string data;
    if (telnet) {
      layer.Receive(read, data, run.replies);
      read = data;
    }
    if (read.find_first_not_of('\0') != std::string_view::npos) now += 10;
    input.Receive(read, now, run.keys);
    input.Expire(now, run.keys);
  }
  input.Expire(now + dex::kCallerKeyWindowMillis, run.keys);
  Check(input.MillisUntilExpiry(now + dex::kCallerKeyWindowMillis) == -1,
        "a key still pending after its window");
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool telnet = (data[0] & 1) != 0;
  const auto charset = (data[0] & 2) ? dex::CallerCharset::kUtf8 : dex::CallerCharset::kCp437;
  const std::size_t chunk = 1 + (data[0] >> 2) % 7;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  Run whole = Feed(bytes, telnet, charset, bytes.size() + 1);
  for (int key : whole.keys) {
    Check((key >= 1 && key <= 255) || dex::IsCallerKey(key), "a key outside every range");
    Check(key != '\n', "an LF reached the ring");
  }
  Run split = Feed(bytes, telnet, charset, chunk);
  // A lone LF after a line of one key that came in its read is no Enter, so with LFs only the
  // Enters may depend on the reads.
  if (bytes.find('\n') != std::string_view::npos) {
    std::erase(whole.keys, dex::kKeyEnter);
    std::erase(split.keys, dex::kKeyEnter);
  }
  Check(split.keys == whole.keys, "the keys depend on how the reads split the bytes");
  Check(split.replies == whole.replies, "the answers depend on how the reads split the bytes");
  Check(whole.replies.empty() || static_cast<unsigned char>(whole.replies[0]) == 0xff,
        "the telnet layer answers with something other than a command");
  Check(whole.replies.size() <= dex::kMaxAnswerFactor * bytes.size() + dex::kAnswerAllowance,
        "the telnet layer answers beyond its bound");
  return 0;
}
