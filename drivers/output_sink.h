// The one way out for what the door shows: each text goes to the window of the local screen
// model (the platform's renderer draws it on the sysop's terminal) and then, when the kit says
// the caller gets it, to the caller's line. Everything the caller receives passes here, so what
// the line will need on the way out (character set translation, telnet escaping) belongs here,
// in front of ComSendString, while the local screen keeps the door's CP437 bytes. The last
// stage, after ComSendString, gathers small writes into large ones in front of the line device
// (drivers/gathering_line.h).
#pragma once

#include <string>
#include <string_view>

namespace dex {

class Platform;
class ScreenModel;
class SerialPort;

class OutputSink {
 public:
  OutputSink(ScreenModel& screen, SerialPort& line, Platform& platform)
      : screen_(screen), line_(line), platform_(platform) {}

  // Writes text in the local window (WindowWrite), then, when toCaller is true, sends the same
  // bytes to the caller with ComSendString, also when the text is empty (its carrier check).
  // False when the send found the carrier gone.
  bool SinkWrite(std::string_view text, bool toCaller);
  // Text whose every byte is a glyph (a board's text from a listing, which may hold any byte):
  // on the local screen each byte is its glyph (WindowWriteGlyphs); the caller gets no control
  // byte of it: a CP437 caller "?" for each byte below 32 and for 127, a UTF-8 caller the glyph
  // of every byte, as the local screen shows it. False as SinkWrite.
  bool SinkGlyphs(std::string_view text, bool toCaller);
  // Bytes for the caller's terminal alone (the bell, the screen clear, the caller's copy of a
  // text file): sent with ComSendString, never shown locally. False as SinkWrite.
  bool SinkToCaller(std::string_view bytes);

 private:
  ScreenModel& screen_;
  SerialPort& line_;
  Platform& platform_;
  // The caller's translated and escaped bytes of the last send, kept for their room: a
  // non-stop browse sends a record at a time.
  std::string translated_, escaped_;
};

}  // namespace dex
