/*
 * Drives a ScreenModel with console text and direct service calls, then compares row text, cell
 * attributes and the cursor with worked-out results. Tests share a fixture that marks the rows, so
 * a scroll shows up as a marker one row higher and stray output shows up in rows 23 and 24. Most
 * input goes through WindowWrite, which reaches both the glyph-run path and the byte-wise
 * interpreter. The last test plays the same text into a second model one byte at a time and
 * requires equal screens. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "drivers/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace dex {
namespace {

// GoogleTest builds a new fixture object for each test, so screen_ starts blank at 0,0 and nothing
// carries over from one test to the next. Tables that loop inside a single test have to call Reset
// themselves.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenModel& screen() { return screen_; }
  std::pair<int, int> Cursor() { return {screen().cursorRow(), screen().cursorCol()}; }

  // Every row gets a marker ("R00" ... "R22"); the status rows get theirs in attribute 70h.
  void FillMarkers() {
    for (int r = 0; r <= kWindowLastRow; ++r) {
      // Adding 100 and dropping the first digit pads to two digits: row 7 gives "107", then "07",
      // then "R07".
      std::string marker = "R" + std::to_string(100 + r).substr(1);
      // Writing through At changes the byte alone: the cell keeps its attribute and the cursor
      // stays put.
      for (int c = 0; c < 3; ++c)
        screen().At(r, c).ch = static_cast<unsigned char>(marker[c]);
    }
    // The attribute has to be laid down first, because ScreenPutText keeps whatever each cell
    // already has. The cursor ends at row 24, column 10, so a test that cares about its starting
    // point sets the cursor after this helper.
    screen().ScreenClearRows(23, 24, 0x70);
    screen().CursorSet(23 * 256);
    screen().ScreenPutText("STATUS ONE");
    screen().CursorSet(24 * 256);
    screen().ScreenPutText("STATUS TWO");
  }
  void ExpectStatusRowsKept() {
    // RowText trims trailing blanks, so equality also shows that nothing was written to the right
    // of the text.
    EXPECT_EQ(screen().RowText(23), "STATUS ONE");
    EXPECT_EQ(screen().RowText(24), "STATUS TWO");
    for (int r = 23; r <= 24; ++r) {
      // ASSERT leaves only this helper when it fails; the calling test carries on.
      for (int c = 0; c < kScreenCols; ++c)
        ASSERT_EQ(screen().At(r, c).attr, 0x70) << r << "," << c;
    }
  }

  ScreenModel screen_;
};

TEST_F(ScreenTest, LineEndOnTheLastWindowRowScrollsTheWindowOnly) {
  FillMarkers();
  screen().CursorSet(22 * 256);
  // A lands on the R of "R22", the return goes to column 0, and the line feed reaches row 23. The
  // check at the end of WindowWrite then scrolls rows 0-22 and puts the cursor at 22,0.
  screen().WindowWrite("A\r\n");
  EXPECT_EQ(Cursor(), std::make_pair(22, 0));
  EXPECT_EQ(screen().RowText(0), "R01");
  EXPECT_EQ(screen().RowText(20), "R21");
  EXPECT_EQ(screen().RowText(21), "A22");
  EXPECT_EQ(screen().RowText(22), "");
  for (int c = 0; c < kScreenCols; ++c)
    EXPECT_EQ(screen().At(22, c).attr, kBlankAttribute);
  ExpectStatusRowsKept();
}

TEST_F(ScreenTest, EightyCharactersOnTheLastRowWrapAndScroll) {
  FillMarkers();
  const std::string full(80, 'x');
  screen().CursorSet(22 * 256);
  // The run of 80 fills row 22 and wraps to row 23, column 0. The window check before the next run
  // scrolls, so "next" starts on a blank row 22 and not in the status line.
  screen().WindowWrite(full + "next");
  EXPECT_EQ(screen().RowText(21), full);
  EXPECT_EQ(screen().RowText(22), "next");
  EXPECT_EQ(Cursor(), std::make_pair(22, 4));
  ExpectStatusRowsKept();

  // Ending exactly at the edge: the final check scrolls, the cursor rests on row 22.
  screen().CursorSet(22 * 256);
  screen().WindowWrite(full);
  EXPECT_EQ(Cursor(), std::make_pair(22, 0));
  EXPECT_EQ(screen().RowText(21), full);
  // Row 21 already held eighty x before this write, so the empty row 22 is what proves the scroll.
  EXPECT_EQ(screen().RowText(22), "");
  ExpectStatusRowsKept();
}

TEST_F(ScreenTest, WritingFromAStatusRowScrollsFirst) {
  FillMarkers();
  screen().CursorSet(24 * 256 + 40);  // where the status line left it
  // The check runs before the first byte: the window scrolls once and the cursor goes to 22,0, so
  // column 40 is not kept.
  screen().WindowWrite("Z");
  EXPECT_EQ(screen().RowText(22), "Z");
  EXPECT_EQ(screen().RowText(21), "R22");
  EXPECT_EQ(Cursor(), std::make_pair(22, 1));
  ExpectStatusRowsKept();
}

TEST_F(ScreenTest, ColourSequencesGiveThePcAttributes) {
  struct Case {
    const char* sequence;
    uint8_t attr;
  };
  // Parameters apply from left to right onto the current attribute. For 1;33;44 it goes 07h, 0Fh,
  // 0Eh, 1Eh; for 31;0 the final 0 undoes the red. An empty parameter counts as 0, so ";32" resets
  // before it sets green, and an unknown number such as 99 changes nothing.
  const Case cases[] = {
      {"", 0x07},
      {"\x1b[0m", 0x07},
      {"\x1b[m", 0x07},
      {"\x1b[1m", 0x0F},
      {"\x1b[0;1;31m", 0x0C},
      {"\x1b[0;1;32m", 0x0A},
      {"\x1b[0;1;33m", 0x0E},
      {"\x1b[0;1;36m", 0x0B},
      {"\x1b[0;1;37m", 0x0F},
      {"\x1b[30m", 0x00},
      {"\x1b[31m", 0x04},
      {"\x1b[32m", 0x02},
      {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01},
      {"\x1b[35m", 0x05},
      {"\x1b[36m", 0x03},
      {"\x1b[37m", 0x07},
      {"\x1b[44m", 0x17},
      {"\x1b[1;33;44m", 0x1E},
      {"\x1b[41;37m", 0x47},
      {"\x1b[5m", 0x87},
      {"\x1b[7m", 0x70},
      {"\x1b[1;31m\x1b[0m", 0x07},
      {"\x1b[31;0m", 0x07},
      {"\x1b[;32m", 0x02},
      {"\x1b[1m\x1b[34m", 0x09},
      {"\x1b[99m", 0x07},
  };
  for (const Case& c : cases) {
    screen().Reset();
    // The X puts the attribute into a cell, and finding it alone in row 0 shows that no byte of
    // the sequence was printed.
    screen().WindowWrite(std::string(c.sequence) + "X");
    EXPECT_EQ(screen().RowText(0), "X") << ::testing::PrintToString(c.sequence);
    EXPECT_EQ(screen().At(0, 0).attr, c.attr) << ::testing::PrintToString(c.sequence);
    EXPECT_EQ(screen().currentAttribute(), c.attr);
  }
}

TEST_F(ScreenTest, ControlCodesMoveTheCursor) {
  struct Case {
    int row, col;
    std::string bytes;
    int toRow, toCol;
  };
  // A tab goes to the next multiple of 8, even from a column that is one already: 8 gives 16. From
  // 75 the next stop is 80, past the edge, so the cursor wraps to column 0 one row down. A line
  // feed alone keeps its column.
  const Case cases[] = {
      {5, 40, "\r", 5, 0},  {5, 40, "\n", 6, 40}, {5, 40, "\b", 5, 39},    {5, 0, "\b", 5, 0},
      {5, 40, "\a", 5, 40}, {5, 0, "\t", 5, 8},   {5, 5, "\t", 5, 8},      {5, 8, "\t", 5, 16},
      {5, 75, "\t", 6, 0},  {5, 79, "x", 6, 0},   {5, 3, "ab\b\bc", 5, 4},
  };
  for (const Case& c : cases) {
    screen().Reset();
    screen().CursorSet(c.row * 256 + c.col);
    screen().WindowWrite(c.bytes);
    EXPECT_EQ(Cursor(), std::make_pair(c.toRow, c.toCol)) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(ScreenTest, GlyphsAreKeptAndBackspaceDoesNotErase) {
  // The explicit length keeps the NUL, at which a plain literal would end. ESC has no glyph here,
  // so the cursor stands at column 4.
  screen().WindowWrite(std::string("ab\0\xcd\x1b", 5));  // the trailing ESC starts a sequence
  // The first backspace finds the ESC pending, cancels it and still moves left. Were it swallowed,
  // the cursor would stop at column 1.
  screen().WindowWrite("\b\b\b\b");
  EXPECT_EQ(screen().RowText(0), std::string("ab\0\xcd", 4));
  EXPECT_EQ(Cursor(), std::make_pair(0, 0));
  screen().WindowWrite("\x1b[1mQ");
  // The extra parentheses stop the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(screen().At(0, 0), (Cell{'Q', 0x0F}));
  EXPECT_EQ(screen().At(0, 1), (Cell{'b', 0x07}));
}

TEST_F(ScreenTest, CursorSequencesStayInTheWindow) {
  struct Case {
    const char* sequence;
    int toRow, toCol;
  };
  // From row 10, column 10.
  const Case cases[] = {
      {"\x1b[5;10H", 4, 9},
      {"\x1b[H", 0, 0},
      {"\x1b[;7H", 0, 6},
      {"\x1b[30;90H", 22, 79},
      {"\x1b[0;0f", 0, 0},
      {"\x1b[3A", 7, 10},
      {"\x1b[A", 9, 10},
      {"\x1b[0A", 9, 10},
      {"\x1b[40A", 0, 10},
      {"\x1b[40B", 22, 10},
      {"\x1b[2B", 12, 10},
      {"\x1b[C", 10, 11},
      {"\x1b[200C", 10, 79},
      {"\x1b[4D", 10, 6},
      {"\x1b[200D", 10, 0},
      {"\x1b[s\x1b[1;1H\x1b[u", 10, 10},
      {"\x1b[99999999999;9999999999H", 22, 79},
  };
  for (const Case& c : cases) {
    screen().Reset();
    screen().CursorSet(10 * 256 + 10);
    // Positions in H and f count from 1, and 0 or an absent number counts as 1. Targets are
    // clamped to row 22 and column 79, so 30;90 lands on 22,79 and nothing scrolls. The very long
    // numbers are held at 9999 digit by digit, which keeps the int from overflowing.
    screen().WindowWrite(c.sequence);
    EXPECT_EQ(Cursor(), std::make_pair(c.toRow, c.toCol)) << ::testing::PrintToString(c.sequence);
  }
}

TEST_F(ScreenTest, ClearSequencesKeepTheStatusRows) {
  FillMarkers();
  screen().CursorSet(12 * 256 + 5);
  // Bright red is set first to show that the clear uses 07h and not the current attribute.
  screen().WindowWrite("\x1b[1;31m\x1b[2J");
  EXPECT_EQ(Cursor(), std::make_pair(0, 0));
  for (int r = 0; r <= kWindowLastRow; ++r) {
    ASSERT_EQ(screen().RowText(r), "") << r;
    for (int c = 0; c < kScreenCols; ++c)
      ASSERT_EQ(screen().At(r, c).attr, kBlankAttribute);
  }
  ExpectStatusRowsKept();

  // Twelve characters leave the cursor at column 12; seven left is column 5, where the erase runs
  // to the row's end and the exclamation mark follows "Hello".
  screen().WindowWrite("Hello, world\x1b[7D\x1b[K!");
  EXPECT_EQ(screen().RowText(0), "Hello!");
  // Other erase forms are not the local driver's: nothing is cleared.
  screen().WindowWrite("\x1b[J\x1b[1J");
  EXPECT_EQ(screen().RowText(0), "Hello!");
}

TEST_F(ScreenTest, UnknownAndBrokenSequencesAreSwallowed) {
  struct Case {
    std::string bytes;
    std::string row0;
    int col;
  };
  // A parameter byte other than a digit or semicolon, or one beyond the 32 that fit, switches to
  // skipping until a final byte, so the A after it prints normally. In the last case the second
  // ESC breaks off the first sequence and opens its own.
  const Case cases[] = {
      {"\x1b[?25hA", "A", 1},
      {"\x1b[=7hA", "A", 1},
      {"\x1b[12zA", "A", 1},
      {"\x1bXA", "XA", 2},                               // a lone ESC is dropped
      {"AB\x1b[12\rZ", "ZB", 1},                         // a control code ends the sequence
      {"\x1b[" + std::string(500, '1') + "mA", "A", 1},  // too long: swallowed whole
      {"\x1b[" + std::string(500, ';') + "31mA", "A", 1},
      {"\x1b[\x1b[1mA", "A", 1},
  };
  for (const Case& c : cases) {
    screen().Reset();
    screen().WindowWrite(c.bytes);
    EXPECT_EQ(screen().RowText(0), c.row0) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(Cursor(), std::make_pair(0, c.col)) << ::testing::PrintToString(c.bytes);
  }
  // The table compares only text and cursor, so the attribute after an overlong sequence is
  // checked separately.
  screen().Reset();
  screen().WindowWrite("\x1b[" + std::string(500, '1') + "mA");
  EXPECT_EQ(screen().At(0, 0).attr, kBlankAttribute);
}

TEST_F(ScreenTest, RandomOutputNeverTouchesTheStatusRows) {
  FillMarkers();
  std::mt19937 random(1990);
  // Weighted towards the bytes that steer the interpreter.
  const std::string steer = "\x1b[;0123456789HfABCDJKmsu\r\n\b\t";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 64; ++i) {
      unsigned v = random();
      // One draw serves twice: its remainder by 3 picks the source, its higher bits pick the byte.
      // About a third of the bytes can take any value. Parser state lasts across rounds, so a
      // sequence may begin in one write and end in the next.
      text.push_back(v % 3 == 0 ? static_cast<char>(v >> 8) : steer[(v >> 8) % steer.size()]);
    }
    screen().WindowWrite(text);
    ASSERT_LE(screen().cursorRow(), kWindowLastRow);
    ASSERT_LT(screen().cursorCol(), kScreenCols);
  }
  ExpectStatusRowsKept();
}

TEST_F(ScreenTest, PutTextKeepsAttributesAndStopsAtTheEdge) {
  screen().ScreenClearRows(23, 24, 0x70);
  screen().At(23, 76).attr = 0x1F;
  screen().CursorSet(23 * 256 + 75);
  // A to E fill columns 75-79, and writing stops after the last column. The cursor stays at 79,
  // and the rest, line end included, is dropped.
  screen().ScreenPutText("ABCDEFGH\r\n");
  EXPECT_EQ(screen().RowText(23), std::string(75, ' ') + "ABCDE");
  EXPECT_EQ(screen().At(23, 75).attr, 0x70);
  EXPECT_EQ(screen().At(23, 76).attr, 0x1F);
  EXPECT_EQ(screen().RowText(24), "");
  EXPECT_EQ(Cursor(), std::make_pair(23, 79));

  // Control codes are glyphs here, and nothing scrolls.
  screen().CursorSet(24 * 256);
  screen().ScreenPutText("\r\n\x1b[2J");
  EXPECT_EQ(screen().RowText(24), "\r\n\x1b[2J");
  EXPECT_EQ(Cursor(), std::make_pair(24, 6));
  EXPECT_EQ(screen().RowText(23), std::string(75, ' ') + "ABCDE");
}

TEST_F(ScreenTest, BiosServices) {
  FillMarkers();
  screen().CursorSet(5 * 256 + 7);
  EXPECT_EQ(screen().CursorGet(), 5 * 256 + 7);
  // Uses 70h so that the later window clear has a visible attribute to put back to 07h.
  screen().ScreenClearRows(2, 3, 0x70);
  EXPECT_EQ(screen().CursorGet(), 5 * 256 + 7);
  EXPECT_EQ(screen().RowText(2), "");
  EXPECT_EQ(screen().At(3, 79).attr, 0x70);
  EXPECT_EQ(screen().RowText(4), "R04");

  screen().ScreenClearWindow();
  EXPECT_EQ(screen().CursorGet(), 0);
  EXPECT_EQ(screen().RowText(4), "");
  EXPECT_EQ(screen().At(3, 79).attr, kBlankAttribute);
  ExpectStatusRowsKept();

  screen().CursorSet(24 * 256 + 79);
  EXPECT_EQ(screen().CursorGet(), 24 * 256 + 79);
  // Unlike the window clear, this one takes in the status rows, so the loop below covers all 25.
  screen().ScreenClearAll();
  EXPECT_EQ(screen().CursorGet(), 0);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      ASSERT_EQ(screen().At(r, c), (Cell{' ', kBlankAttribute})) << r << "," << c;
    }
  }

  screen().CursorShape(0);
  EXPECT_FALSE(screen().cursorVisible());
  screen().CursorShape(1);
  EXPECT_TRUE(screen().cursorVisible());
}

TEST_F(ScreenTest, VersionCountsChanges) {
  uint64_t v0 = screen().version();
  screen().WindowWrite("x");
  uint64_t v1 = screen().version();
  // Only growth is checked, since the step depends on the path: a glyph run counts once, however
  // long, while console bytes count one by one.
  EXPECT_GT(v1, v0);
  screen().CursorSet(3 * 256);
  EXPECT_GT(screen().version(), v1);
}

// WindowWrite takes runs of glyphs a row at a time; the console takes one byte at a time. Over
// text that mixes long runs (wrapping and scrolling), sequences whole and broken, split at any
// byte across writes, and every control code, both leave the same screen.
TEST_F(ScreenTest, RunsOfGlyphsLeaveTheScreenAByteAtATimeLeaves) {
  // The unfinished pieces take their meaning from what follows: after ESC [1;2 the B of "BBS" is
  // the final byte and moves the cursor down one row. Lengths 79, 80 and 200 stop short of a row,
  // fill it exactly and span several. The NUL needs the count constructor, as a literal would give
  // an empty string.
  const std::vector<std::string> pieces = {"\x1b[0;1;31m",
                                           "\x1b[2J",
                                           "\x1b[K",
                                           "\x1b[5D",
                                           "\x1b[3;70H",
                                           "\x1b[1;2",
                                           "\x1b",
                                           "\x1bX",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           "\b",
                                           "\a",
                                           "\t",
                                           std::string(1, '\0'),
                                           "\x7f",
                                           "\xc4\xcd\xfe",
                                           std::string(79, '-'),
                                           std::string(80, '='),
                                           std::string(200, '#'),
                                           "BBS/Sysop Name: "};
  std::mt19937 random(1990);
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += pieces[random() % pieces.size()];
  ScreenModel byteByByte;
  FillMarkers();
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c)
      byteByByte.At(r, c) = screen().At(r, c);
  }
  for (std::size_t at = 0; at < text.size();) {
    // Chunks are 1 to 300 bytes, cut to what is left, so the loop always advances. A cut may fall
    // inside a sequence, which the parser must then resume in the next call.
    const std::size_t size = std::min<std::size_t>(1 + random() % 300, text.size() - at);
    screen().WindowWrite(std::string_view(text).substr(at, size));
    for (std::size_t i = at; i < at + size; ++i) {
      if (byteByByte.cursorRow() > kWindowLastRow) {  // the window's rule, as the console keeps it
        byteByByte.ScrollUp(0, kWindowLastRow, kBlankAttribute);
        byteByByte.SetCursor(kWindowLastRow, 0);
      }
      // This call never enters WriteGlyphs, which makes it an independent reference for the run
      // path.
      byteByByte.WriteConsoleByte(static_cast<unsigned char>(text[i]));
    }
    // Matches the check WindowWrite makes after its last byte. Without it, a chunk that ends by
    // wrapping on row 22 would leave this cursor on row 23.
    if (byteByByte.cursorRow() > kWindowLastRow) {
      byteByByte.ScrollUp(0, kWindowLastRow, kBlankAttribute);
      byteByByte.SetCursor(kWindowLastRow, 0);
    }
    at += size;
    // Stops at the first difference, since later chunks would only inherit it; the number printed
    // is how many bytes had been written.
    ASSERT_EQ(Cursor(), std::make_pair(byteByByte.cursorRow(), byteByByte.cursorCol())) << at;
    ASSERT_EQ(screen().currentAttribute(), byteByByte.currentAttribute()) << at;
    // At goes through each model's row map, so screen rows are compared even where the two store
    // them in a different order.
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c)
        ASSERT_EQ(screen().At(r, c), byteByByte.At(r, c)) << "row " << r << " col " << c;
    }
  }
}

}  // namespace
}  // namespace dex
