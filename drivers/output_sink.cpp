#include "drivers/output_sink.h"

#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"

namespace dex {

void SinkWrite(std::string_view text, bool toCaller) {
  WindowWrite(text);
  if (!text.empty()) GetPlatform().ScreenChanged(LocalScreen());
  if (toCaller) SinkToCaller(text);
}

void SinkToCaller(std::string_view bytes) {
  ComSendString(bytes);
}

}  // namespace dex
