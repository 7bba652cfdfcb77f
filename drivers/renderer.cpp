/*
 * Turns the screen model into the bytes that bring the terminal up to date. Draw has the model
 * copied into a Frame cut to the terminal's size, returns nothing if that equals the last frame,
 * and otherwise lets RenderFrame write the cells that differ. RenderFrame knows the terminal only
 * through the previous frame, so its output must arrive complete and in order, or later
 * differences start from a wrong picture.
 */
#include "drivers/renderer.h"

#include <algorithm>

#include "base/colours.h"
#include "drivers/cp437.h"

namespace dex {

namespace {

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(col + 1);
  out += 'H';
}

// Longest run of unchanged cells written over rather than skipped with a cursor move.
constexpr int kMaxBridge = 4;

// The range excludes c1. An attr of -1 (none sent yet) matches no cell.
bool SameAttribute(const Frame& f, int row, int c0, int c1, int attr) {
  for (int c = c0; c < c1; ++c) {
    if (f.cells[row][c].attr != attr) return false;
  }
  return true;
}

}  // namespace

Frame CaptureFrame(const ScreenModel& screen, int terminalRows, int terminalCols) {
  Frame f;
  f.cols = std::clamp(terminalCols, 1, kScreenCols);
  constexpr int kStatusRows = kScreenRows - (kWindowLastRow + 1);
  f.rows = std::clamp(terminalRows, kStatusRows + 1, kScreenRows);
  const int windowShown = f.rows - kStatusRows;
  // With 24 terminal rows, 22 window rows fit and drawing starts at window row 1.
  const int firstShown = kWindowLastRow + 1 - windowShown;  // window rows above it are not drawn
  for (int r = 0; r < f.rows; ++r) {
    // All 80 columns are copied even for a narrower terminal, so a change past the edge makes the
    // frames differ, but RenderFrame then finds nothing to write.
    for (int c = 0; c < kScreenCols; ++c)
      f.cells[r][c] = screen.At(firstShown + r, c);
  }
  f.cursorRow = std::max(screen.cursorRow() - firstShown, 0);
  f.cursorCol = std::min(screen.cursorCol(), f.cols - 1);
  f.cursorVisible = screen.cursorVisible();
  return f;
}

std::string SgrOfAttribute(uint8_t attr) {
  int fg = AnsiColourOfPc(attr & 0x07);
  int bg = AnsiColourOfPc((attr >> 4) & 0x07);
  // The leading 0 drops the bright and blink of the colour before: 1Eh gives 0;93;44.
  std::string s = "\x1b[0;";
  s += std::to_string((attr & 0x08) ? 90 + fg : 30 + fg);
  s += ';';
  s += std::to_string(40 + bg);
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

std::string RenderFrame(const Frame* previous, const Frame& next) {
  if (previous != nullptr && (previous->rows != next.rows || previous->cols != next.cols)) {
    previous = nullptr;
  }
  std::string out;
  // Where the terminal's cursor is (-1: unknown) and which attribute it writes with.
  int atRow = -1, atCol = -1;
  int attr = -1;
  if (previous == nullptr) out += "\x1b[0m\x1b[H\x1b[2J";
  for (int r = 0; r < next.rows; ++r) {
    for (int c = 0; c < next.cols; ++c) {
      const Cell& cell = next.cells[r][c];
      if (previous != nullptr && previous->cells[r][c] == cell) continue;
      // After a write in column 0 atCol is 1, so a change in column 3 leaves a gap of 2, which is
      // written over.
      if (atRow == r && atCol >= 0 && atCol < c && c - atCol <= kMaxBridge &&
          SameAttribute(next, r, atCol, c, attr)) {
        // A short unchanged gap in the same colour costs less written again than a move.
        for (int g = atCol; g < c; ++g)
          out += Cp437ToUtf8(next.cells[r][g].ch);
      } else if (atRow != r || atCol != c) {
        MoveTo(out, r, c);
      }
      if (cell.attr != attr) {
        out += SgrOfAttribute(cell.attr);
        attr = cell.attr;
      }
      out += Cp437ToUtf8(cell.ch);
      atRow = r;
      // After the last column the terminal's cursor waits at the edge: position afresh.
      atCol = c + 1 < next.cols ? c + 1 : -1;
    }
  }
  // Taken before the colour reset is added. Drawing moves the terminal's cursor, so it must be put
  // back even when the model's stayed.
  bool drew = !out.empty();
  if (attr != -1) out += "\x1b[0m";
  bool moved = previous == nullptr || previous->cursorRow != next.cursorRow ||
               previous->cursorCol != next.cursorCol;
  if (drew || moved) {
    if (atRow != next.cursorRow || atCol != next.cursorCol)
      MoveTo(out, next.cursorRow, next.cursorCol);
  }
  if (previous == nullptr || previous->cursorVisible != next.cursorVisible) {
    out += next.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  }
  return out;
}

std::string Renderer::Draw(const ScreenModel& screen, int terminalRows, int terminalCols) {
  Frame next = CaptureFrame(screen, terminalRows, terminalCols);
  if (last_ && *last_ == next) return {};
  std::string out = RenderFrame(last_ ? &*last_ : nullptr, next);
  last_ = next;
  return out;
}

}  // namespace dex
