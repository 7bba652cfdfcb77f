#include "drivers/renderer.h"

#include <gtest/gtest.h>

namespace dex {
namespace {

Frame Blank() {
  return Frame{};
}

TEST(Renderer, FirstFrameClearsAndDrawsEveryCell) {
  Frame f = Blank();
  f.cells[0][0] = {'H', 0x0F};
  f.cells[24][79] = {196, 0x07};
  f.cursorRow = 3;
  f.cursorCol = 4;
  std::string out = RenderFrame(nullptr, f);
  EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;97;40mH\x1b[0;37;40m  "))
      << out.substr(0, 40);
  EXPECT_TRUE(out.ends_with("\xe2\x94\x80\x1b[0m\x1b[4;5H\x1b[?25h"));
  // Every cell is written: 1998 blanks plus the two set above, each row from its start.
  std::size_t blanks = 0;
  for (char ch : out)
    blanks += ch == ' ';
  EXPECT_EQ(blanks, 1998u);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_NE(out.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << r;
  }
}

TEST(Renderer, OneChangedCellIsDrawnWhereItIs) {
  Frame a = Blank(), b = Blank();
  b.cells[5][10] = {'X', 0x1E};  // yellow on blue
  EXPECT_EQ(RenderFrame(&a, b), "\x1b[6;11H\x1b[0;93;44mX\x1b[0m\x1b[1;1H");
  EXPECT_EQ(RenderFrame(&b, b), "");
}

TEST(Renderer, ARunOfChangesIsOneMoveAndOneColour) {
  Frame a = Blank(), b = Blank();
  for (int c = 0; c < 3; ++c)
    b.cells[23][c] = {static_cast<uint8_t>("Abc"[c]), 0x70};
  b.cells[23][5] = {24, 0x70};  // the status legend's arrow, after an unchanged gap
  b.cursorRow = 23;
  b.cursorCol = 6;
  EXPECT_EQ(RenderFrame(&a, b),
            "\x1b[24;1H\x1b[0;30;47mAbc\x1b[24;6H\xe2\x86\x91\x1b[0m");  // cursor already there
}

TEST(Renderer, AShortGapInTheSameColourIsWrittenOver) {
  Frame a = Blank(), b = Blank();
  b.cells[2][0] = {'a', 0x07};
  b.cells[2][3] = {'b', 0x07};   // two unchanged blanks between: written again
  b.cells[2][20] = {'c', 0x07};  // far away: a move
  EXPECT_EQ(RenderFrame(&a, b), "\x1b[3;1H\x1b[0;37;40ma  b\x1b[3;21Hc\x1b[0m\x1b[1;1H");
}

TEST(Renderer, LastColumnThenNextRowPositionsAfresh) {
  Frame a = Blank(), b = Blank();
  b.cells[0][79] = {'x', 0x07};
  b.cells[1][0] = {'y', 0x07};
  EXPECT_EQ(RenderFrame(&a, b), "\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy\x1b[0m\x1b[1;1H");
}

TEST(Renderer, CursorMovesAndVisibility) {
  Frame a = Blank(), b = Blank();
  b.cursorRow = 22;
  b.cursorCol = 0;
  EXPECT_EQ(RenderFrame(&a, b), "\x1b[23;1H");
  Frame c = b;
  c.cursorVisible = false;
  EXPECT_EQ(RenderFrame(&b, c), "\x1b[?25l");
  EXPECT_EQ(RenderFrame(&c, b), "\x1b[?25h");
}

TEST(Renderer, AttributesToColours) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},    // grey on black
      {0x0F, "\x1b[0;97;40m"},    // bright white
      {0x01, "\x1b[0;34;40m"},    // blue
      {0x03, "\x1b[0;36;40m"},    // cyan
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x0E, "\x1b[0;93;40m"},    // yellow
      {0x4E, "\x1b[0;93;41m"},    // yellow on red
      {0x70, "\x1b[0;30;47m"},    // black on grey (the status line)
      {0x25, "\x1b[0;35;42m"},    // magenta on green
      {0x8C, "\x1b[0;91;40;5m"},  // blinking bright red
  };
  for (const auto& c : cases)
    EXPECT_EQ(SgrOfAttribute(c.attr), c.sgr) << int(c.attr);
}

}  // namespace
}  // namespace dex

namespace dex {
namespace {

TEST(Renderer, AShorterTerminalKeepsBothStatusRowsAndTheWindowsLowestRows) {
  ScreenModel screen;
  for (int r = 0; r < kScreenRows; ++r)
    screen.At(r, 0).ch = static_cast<uint8_t>('A' + r);
  screen.SetCursor(22, 5);
  Frame f = CaptureFrame(screen, 24);
  ASSERT_EQ(f.rows, 24);
  EXPECT_EQ(f.cells[0][0].ch, 'B');   // window row 0 is the one left out
  EXPECT_EQ(f.cells[21][0].ch, 'W');  // window row 22
  EXPECT_EQ(f.cells[22][0].ch, 'X');  // status row 23
  EXPECT_EQ(f.cells[23][0].ch, 'Y');  // status row 24
  EXPECT_EQ(f.cursorRow, 21);
  std::string out = RenderFrame(nullptr, f);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos) << "drew below the terminal";
  // A change of size redraws everything.
  Frame full = CaptureFrame(screen);
  EXPECT_EQ(full.rows, 25);
  EXPECT_TRUE(RenderFrame(&f, full).starts_with("\x1b[0m\x1b[H\x1b[2J"));
}

TEST(Renderer, ANarrowerTerminalGetsEachRowCutAtItsEdge) {
  ScreenModel screen;
  for (int c = 0; c < kScreenCols; ++c)
    screen.At(3, c).ch = static_cast<uint8_t>('0' + c % 10);
  screen.SetCursor(3, 79);
  Frame f = CaptureFrame(screen, kScreenRows, 64);
  EXPECT_EQ(f.cols, 64);
  EXPECT_EQ(f.cursorCol, 63);
  std::string out = RenderFrame(nullptr, f);
  EXPECT_NE(out.find("0123"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[4;65H"), std::string::npos);
  // Row 4 is drawn up to column 64 and no further: "...0123" ends at index 63.
  std::size_t row = out.find("\x1b[4;1H");
  ASSERT_NE(row, std::string::npos);
  std::string drawn = out.substr(row + 6, 64);
  EXPECT_EQ(drawn.substr(60), "0123");
  EXPECT_EQ(out.substr(row + 6 + 64, 2), "\x1b[");  // the next thing is a move, not column 65
}

}  // namespace
}  // namespace dex
