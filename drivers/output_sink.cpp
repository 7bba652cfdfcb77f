#include "drivers/output_sink.h"

#include <string>

#include "drivers/caller_charset.h"
#include "drivers/com.h"
#include "drivers/cp437.h"
#include "drivers/platform.h"
#include "drivers/screen.h"

namespace dex {

// A window nobody draws is not written: with the caller on stdio or no sysop's terminal the
// screen model would be most of the cost of non-stop output.
bool OutputSink::SinkWrite(std::string_view text, bool toCaller) {
  if (!text.empty() && platform_.LocalScreenShown()) {
    screen_.WindowWrite(text);
    platform_.ScreenChanged(screen_);
  }
  return !toCaller || SinkToCaller(text);
}

bool OutputSink::SinkGlyphs(std::string_view text, bool toCaller) {
  if (!text.empty() && platform_.LocalScreenShown()) {
    screen_.WindowWriteGlyphs(text);
    platform_.ScreenChanged(screen_);
  }
  if (!toCaller) return true;
  std::string shown;
  shown.reserve(text.size() * 3);
  const bool utf8 = line_.ComCharset() == CallerCharset::kUtf8;
  for (unsigned char byte : text) {
    if (utf8) {
      shown += Cp437ToUtf8(byte);
    } else {
      shown += (byte < 32 || byte == 127) ? '?' : static_cast<char>(byte);
    }
  }
  std::string escaped;
  std::string_view bytes = shown;
  if (line_.ComTelnetEscape(bytes, escaped)) bytes = escaped;
  return line_.ComSendString(bytes);
}

// The caller's output stages: CP437 to UTF-8 for a UTF-8 terminal, then telnet's doubling of
// byte 255. On a plain line with the default character set the bytes go as they are.
bool OutputSink::SinkToCaller(std::string_view bytes) {
  if (line_.ComCharset() == CallerCharset::kUtf8) {
    translated_.clear();
    AppendCp437AsUtf8(bytes, translated_);
    bytes = translated_;
  }
  escaped_.clear();
  if (line_.ComTelnetEscape(bytes, escaped_)) bytes = escaped_;
  return line_.ComSendString(bytes);
}

}  // namespace dex
