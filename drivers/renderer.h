// Draws the local screen model on the sysop's terminal: CP437 glyphs as UTF-8, PC attributes as
// SGR colours, only the cells that changed since the last frame, then the cursor. The frame
// comparison is a pure function so that what reaches the terminal can be checked byte for byte.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "drivers/screen.h"

namespace dex {

struct Frame {
  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells{};
  int rows = kScreenRows;  // terminal rows drawn: cells[0 .. rows - 1]
  int cols = kScreenCols;  // columns drawn: a narrower terminal cuts each row at its edge
  int cursorRow = 0, cursorCol = 0;
  bool cursorVisible = true;
  bool operator==(const Frame&) const = default;
};

// The frame for a terminal of `terminalRows` rows. A terminal shorter than the screen (80x24 is
// common) keeps both status rows at its bottom and shows the lowest rows of the door's window
// above them, where the output and the cursor are.
// A terminal narrower than 80 columns gets each row cut at its edge (no wrap into the next row).
Frame CaptureFrame(const ScreenModel& screen, int terminalRows = kScreenRows,
                   int terminalCols = kScreenCols);

// SGR sequence for a PC attribute (foreground bits 0-2, bright 3, background 4-6, blink 7).
// PC colour order blue, green, cyan, red, magenta, brown, grey maps to the ANSI order; the bright
// bit gives the bright colours 90-97, the blink bit blinking.
std::string SgrOfAttribute(uint8_t attr);

// Terminal bytes that turn `previous` into `next` on the screen. Without a previous frame (the
// first draw, after the shell) the terminal is cleared and every cell drawn.
std::string RenderFrame(const Frame* previous, const Frame& next);

// Keeps the last frame drawn.
class Renderer {
 public:
  // Bytes to bring the terminal up to date with the screen; empty when nothing changed.
  std::string Draw(const ScreenModel& screen, int terminalRows = kScreenRows,
                   int terminalCols = kScreenCols);
  // Forget what is on the terminal: the next Draw redraws everything.
  void Invalidate() { last_.reset(); }

 private:
  std::optional<Frame> last_;
};

}  // namespace dex
