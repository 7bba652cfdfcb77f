#include "drivers/output_sink.h"

#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"

namespace dex {

void SinkWrite(std::string_view text, bool toCaller) {
  WindowWrite(text);
  if (!text.empty()) GetPlatform().ScreenChanged(LocalScreen());
  if (toCaller) ComSendString(text);
}

}  // namespace dex
