// The side-file decoder on any bytes: a side file either decodes or is refused with an error that
// names it; what decodes encodes back to the same bytes. Bytes with a valid trailer appended are
// tried too, so that the checks behind the trailer's are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"
#include "listing/side_file.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::fuzzing::Check;

void Decode(std::string_view bytes) {
  dex::SideFile file;
  try {
    file = dex::DecodeSideFile(bytes, "DIALDEX.SVC");
  } catch (const dex::Error& error) {
    Check(std::string(error.what()).rfind("DIALDEX.SVC: damaged side file: ", 0) == 0,
          std::string("a refusal that does not name the file: ") + error.what());
    return;
  }
  Check(dex::EncodeSideFile(file) == bytes, "a side file that does not encode back to its bytes");
  (void)dex::SideFileBelongsTo(file.header, bytes.size(), dex::DatabaseFingerprint(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Decode(bytes);
  std::string sealed(bytes);
  sealed += dex::EncodeSideTrailer(dex::DatabaseFingerprint(sealed));
  Decode(sealed);
  try {
    (void)dex::DecodeSideHeader(bytes, "DIALDEX.SVC");
  } catch (const dex::Error&) {
  }
  return 0;
}
