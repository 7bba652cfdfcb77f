// The local 80x25 text screen as a model (CP437 byte and attribute per cell, cursor, cursor
// shape) with the BIOS-level services the kit uses and an ANSI interpreter standing in for the
// local ANSI driver. Rows 0-22 are the door's scrolling window (WindowWrite); rows 23 and 24
// belong to the status line and are written only by ScreenPutText (after CursorSet). main makes
// the one local screen of a session and passes it down; tests make their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dex {

inline constexpr int kScreenRows = 25, kScreenCols = 80;
inline constexpr int kWindowLastRow = 22;
inline constexpr uint8_t kBlankAttribute = 0x07;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kBlankAttribute;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  ScreenModel();
  void Reset();  // blank screen, cursor home, cursor shown, ANSI state cleared

  const Cell& At(int row, int col) const { return cells_[rowMap_[row]][col]; }
  Cell& At(int row, int col) { return cells_[rowMap_[row]][col]; }
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  void SetCursor(int row, int col);
  bool cursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }
  uint8_t currentAttribute() const { return attr_; }

  // Fills rows r0-r1, columns c0-c1 with blanks of attr (BIOS scroll-up with count 0).
  void ClearRect(int r0, int c0, int r1, int c1, uint8_t attr);
  // Scrolls rows r0-r1 up by one line, the new bottom line blank with attr.
  void ScrollUp(int r0, int r1, uint8_t attr);

  // One byte of console output: control codes, ANSI sequences (SGR, ED 2J, EL K, cursor
  // moves), else a glyph at the cursor in the current attribute, wrapping at column 80.
  void WriteConsoleByte(unsigned char byte);
  // The same for a run of glyphs (bytes that are no control code of the console and no ESC)
  // while no sequence is open, at once: writes them along the cursor's row up to its end,
  // wrapping after the last column as the console does, and returns how many it took; 0 when
  // text does not begin with a glyph or a sequence is open (then WriteConsoleByte goes on).
  std::size_t WriteGlyphs(std::string_view text);
  // One byte at the cursor keeping the cell's attribute; cursor one column right, no wrap.
  void PutCharKeepAttribute(unsigned char byte);

  // ---- the BIOS-level services ----
  void ScreenClearWindow();                            // rows 0-22 to blanks of 07h, cursor 0,0
  void ScreenClearAll();                               // rows 0-24 likewise
  void ScreenClearRows(int r0, int r1, uint8_t attr);  // whole rows, cursor unchanged
  int CursorGet() const;                               // row * 256 + column
  void CursorSet(int position);
  void CursorShape(int show);  // 0 hides; else shows
  // Text at the cursor keeping each cell's attribute, up to the right edge (the status rows).
  void ScreenPutText(std::string_view text);
  // Writes text in the window as the console does, scrolling rows 0-22 only: the cursor never
  // rests in the status rows, and nothing is written there.
  void WindowWrite(std::string_view text);
  // The same for text whose every byte is a glyph, control codes included (a board's name that
  // holds ESC shows the PC's arrow for it, as the PC's video memory would, and moves nothing).
  void WindowWriteGlyphs(std::string_view text);

  // Row text as CP437 bytes (for tests), optionally without trailing blanks.
  std::string RowText(int row, bool trimRight = true) const;

  // Counts every change (for tests: a call that changed nothing leaves it as it was).
  uint64_t version() const { return version_; }

 private:
  using Row = std::array<Cell, kScreenCols>;
  std::array<Row, kScreenRows> cells_;
  // Screen row -> stored row: a scroll rotates this map instead of moving every cell.
  std::array<uint8_t, kScreenRows> rowMap_;
  Row& RowAt(int row) { return cells_[rowMap_[row]]; }
  const Row& RowAt(int row) const { return cells_[rowMap_[row]]; }
  int row_ = 0, col_ = 0;
  bool cursorVisible_ = true;
  uint8_t attr_ = kBlankAttribute;
  // ANSI parser state.
  int escState_ = 0;
  // The parameter bytes of the sequence being read; a longer one is swallowed whole.
  static constexpr std::size_t kMaxParams = 32;
  std::array<char, kMaxParams> escParams_{};
  std::size_t escParamCount_ = 0;
  int savedRow_ = 0, savedCol_ = 0;  // ESC [ s / ESC [ u
  uint64_t version_ = 0;
  void ApplySequence(char final);
  void LineFeed();
  void KeepCursorInWindow();
};

}  // namespace dex
