// dexbuild's screen: the one place that knows whether standard output is a terminal.
//
// On a terminal it draws the builder's fixed screen: the banner in rows 1 to 12, a bottom rule
// in row 24, and a work area of rows 14 to 23 that scrolls; progress counters are redrawn in
// place at column 70. Anywhere else (a log, a pipe, CI) the same messages come out as plain
// lines: no cursor movement, no redraws, no bells; a line that held a counter is written once,
// as it reads when it ends. Both forms draw the code-page-437 rules as UTF-8 ("═", "─").
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace dex {

class BuildScreen {
 public:
  // out receives the screen; err (may be null) also receives error messages when out is not a
  // terminal, so that they reach the sysop when the output goes to a log.
  BuildScreen(std::ostream& out, std::ostream* err, bool terminal);
  ~BuildScreen();
  BuildScreen(const BuildScreen&) = delete;
  BuildScreen& operator=(const BuildScreen&) = delete;

  // Clears the screen, draws the banner and the bottom rule, and clears the work area.
  // firstLine (when not empty) says where the build writes: the first line of the plain form,
  // and on a terminal row 13, between the banner and the work area.
  void Start(std::string_view firstLine = {});
  // Blanks rows 14 to 23 and puts the cursor on row 14, column 1.
  void ClearWorkArea();
  // Text at the cursor, without a line end.
  void Print(std::string_view text);
  // Text and a line end.
  void PrintLine(std::string_view text = {});
  // INT((80 - length) / 2) spaces, the text and a line end (no spaces for 80 or more).
  void PrintCentered(std::string_view text);
  // A progress value at column 70 of the current row, without a line end: the next value
  // overwrites it. On a terminal, redraws closer together than a few hundredths of a second are
  // merged; the last value is always drawn before anything else is.
  void Counter(std::string_view text);
  // The same for a count printed with a thousands comma, right-aligned in width positions
  // ("##,###" is 6, "###,###" is 7); formatted only when it is shown.
  void Counter(long value, int width);
  // Text at column 70 of the current row, then a line end (ends a stage's counter line).
  void Done(std::string_view text);
  void Beep();
  // An error message: printed like PrintLine and, when out is not a terminal, written to err.
  void ErrorLine(std::string_view text);
  // When out is not a terminal, writes text to err only (a message already shown otherwise).
  void NoteError(std::string_view text);
  // Ends the drawing: the cursor shown again, below the screen (terminal); the last partial
  // line ended (plain). Called by the destructor when not called before.
  void Finish();

  // The rules of the banner (double line) and of the report (single line): 79 copies, UTF-8.
  static std::string DoubleRule();

 private:
  void FlushCounter();
  std::string PendingCounterText() const;
  void PlainPlaceCounter();
  void PlainWriteAt(std::size_t column, std::string_view text);
  void PlainEndLine();

  std::ostream& out_;
  std::ostream* err_;
  bool terminal_;
  bool finished_ = false;
  bool started_ = false;
  // A counter not yet drawn (terminal) or not yet placed in the line (plain), and when the
  // last one was drawn.
  std::string pendingCounter_;
  long pendingValue_ = 0;
  int pendingWidth_ = 0;  // > 0: pendingValue_ is to be formatted, not pendingCounter_
  unsigned counterCalls_ = 0;
  bool counterPending_ = false;
  int64_t lastDrawMillis_ = -1000;  // monotonic milliseconds; the first counter draws at once
  // Plain: the current line as it would read on the screen.
  std::string line_;
  bool lineOpen_ = false;
  std::size_t counterColumn_ = 0;  // 0-based column of this line's counter, 0 = none yet
};

}  // namespace dex
