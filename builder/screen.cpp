/*
 * Shows the progress of a build in one of two ways: on a terminal with cursor control and a
 * scrolling work area, or as plain lines for other output. Terminal text goes straight to the
 * stream, while plain text is collected in a line buffer so that a counter can be overwritten
 * before the line is written. Counter values are held as pending and drawn when enough time has
 * passed or when other output comes. Start must come before the work area is used, and Finish
 * restores the terminal.
 */
#include "builder/screen.h"

#include <array>

#include "base/clock.h"
#include "base/text.h"
#include "builder/report.h"

namespace dex {

namespace {

constexpr std::size_t kCounterColumn = 69;  // column 70, counted from 0
// The work rows scroll between the two rules; the lower rule stands just outside them and so stays
// in place.
constexpr int kWorkTop = 14, kWorkBottom = 23, kRuleRow = 24;
constexpr int64_t kRedrawGapMillis = 40;

// Characters in a UTF-8 (or plain ASCII) text: bytes that do not continue a sequence.
std::size_t DisplayLength(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx and are left out. Each character counts as one
  // column.
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Centered(std::string_view text) {
  if (text.empty()) return {};  // an empty line stays empty
  return std::string(CentringPad(DisplayLength(text)), ' ') + std::string(text);
}

// The banner: program identification, the maker's credit block and the rule of row 12.
constexpr std::array<std::string_view, 11> kBanner{
    "Dex Build: a DIALDEX Utility",
    "Version  1.4",
    "February 16, 1990",
    "",
    "Written by the DIALDEX maintainers",
    "Support board: The Dialdex Exchange",
    "Springfield, Illinois",
    "300/1200/2400/9600 Baud - 24 Hours",
    "(217) 555-0199",
    "Bug reports and new listings welcome",
    "",
};

}  // namespace

// The streams are not owned. The output stream must outlive this object, because the destructor
// still writes to it; err may be null.
BuildScreen::BuildScreen(std::ostream& out, std::ostream* err, bool terminal)
    : out_(out), err_(err), terminal_(terminal) {}

BuildScreen::~BuildScreen() {
  Finish();
}

std::string BuildScreen::DoubleRule() {
  return Repeat("\u2550", kRuleWidth);
}

void BuildScreen::Start(std::string_view firstLine) {
  started_ = true;
  if (terminal_) {
    out_ << "\x1b[2J" << MoveTo(1, 1) << "\x1b[?25l";
    // Eleven banner lines put the upper rule on row 12, the first line on 13 and the work area on
    // 14. Changing the number of lines means moving kWorkTop as well.
    for (std::string_view line : kBanner)
      out_ << Centered(line) << "\r\n";
    out_ << DoubleRule() << "\r\n";
    if (!firstLine.empty()) out_ << MoveTo(kWorkTop - 1, 1) << firstLine.substr(0, kRuleWidth);
    out_ << MoveTo(kRuleRow, 1) << DoubleRule();
    // Setting the scroll region sends the cursor to the top left corner, so the call that follows
    // has to bring it back to the work area.
    out_ << "\x1b[" << kWorkTop << ";" << kWorkBottom << "r";
    ClearWorkArea();
  } else {
    if (!firstLine.empty()) PrintLine(firstLine);
    for (std::string_view line : kBanner)
      PrintLine(Centered(line));
    PrintLine(DoubleRule());
  }
  out_.flush();
}

void BuildScreen::ClearWorkArea() {
  if (terminal_) {
    // A pending counter is drawn before the rows are cleared; left for later, it would appear in
    // the empty area.
    FlushCounter();
    for (int row = kWorkTop; row <= kWorkBottom; ++row)
      out_ << MoveTo(row, 1) << "\x1b[2K";
    out_ << MoveTo(kWorkTop, 1);
  } else if (lineOpen_) {
    PlainEndLine();
  }
}

void BuildScreen::Print(std::string_view text) {
  if (terminal_) {
    FlushCounter();
    out_ << text;
  } else {
    lineOpen_ = true;
    PlainPlaceCounter();
    line_ += text;
  }
}

void BuildScreen::PrintLine(std::string_view text) {
  if (terminal_) {
    FlushCounter();
    out_ << text << "\r\n";
    out_.flush();
  } else {
    PlainPlaceCounter();
    line_ += text;
    PlainEndLine();
  }
}

void BuildScreen::PrintCentered(std::string_view text) {
  PrintLine(Centered(text));
}

// Stores the value without formatting it, which keeps calls cheap in a tight loop. A value that is
// not drawn stays pending, so the next output call still shows the latest count.
void BuildScreen::Counter(long value, int width) {
  pendingValue_ = value;
  pendingWidth_ = width;
  counterPending_ = true;
  if (terminal_) {
    // The clock is read at every 256th value only; the first value is drawn at once.
    if ((counterCalls_++ & 0xFF) != 0) return;
    int64_t now = MonotonicNowMillis();
    if (now - lastDrawMillis_ >= kRedrawGapMillis) {
      FlushCounter();
      lastDrawMillis_ = now;
    }
  } else {
    lineOpen_ = true;
  }
}

std::string BuildScreen::PendingCounterText() const {
  // Width 0 marks a text counter; 7 selects the wider mask, and other widths get the six-position
  // one.
  if (pendingWidth_ == 0) return pendingCounter_;
  return pendingWidth_ == 7 ? MaskCount7(pendingValue_) : MaskCount(pendingValue_);
}

void BuildScreen::PlainPlaceCounter() {
  if (!counterPending_) return;
  counterPending_ = false;
  // Column 0 means that none has been chosen for this line. Once chosen it is kept until the line
  // ends, so later counters overwrite earlier ones.
  if (counterColumn_ == 0) {
    // A line already past column 69 gets its counter after one space instead of over it.
    counterColumn_ = line_.size() < kCounterColumn ? kCounterColumn : line_.size() + 1;
  }
  PlainWriteAt(counterColumn_, PendingCounterText());
}

void BuildScreen::Counter(std::string_view text) {
  // The text is copied because it may be drawn long after the caller's view has gone.
  pendingCounter_.assign(text);
  pendingWidth_ = 0;
  counterPending_ = true;
  if (terminal_) {
    int64_t now = MonotonicNowMillis();
    if (now - lastDrawMillis_ >= kRedrawGapMillis) {
      FlushCounter();
      lastDrawMillis_ = now;
    }
  } else {
    lineOpen_ = true;
  }
}

void BuildScreen::Done(std::string_view text) {
  if (terminal_) {
    FlushCounter();
    out_ << "\x1b[" << (kCounterColumn + 1) << "G" << text << "\r\n";
    out_.flush();
  } else {
    PlainPlaceCounter();
    if (counterColumn_ == 0) {
      counterColumn_ = line_.size() < kCounterColumn ? kCounterColumn : line_.size() + 1;
    }
    PlainWriteAt(counterColumn_, text);
    PlainEndLine();
  }
}

void BuildScreen::Beep() {
  if (terminal_) {
    FlushCounter();
    out_ << '\a';
    out_.flush();
  }
}

void BuildScreen::ErrorLine(std::string_view text) {
  PrintLine(text);
  NoteError(text);
}

// Repeats the message on the error stream just for plain output; on a terminal the user already
// sees it on the screen.
void BuildScreen::NoteError(std::string_view text) {
  if (!terminal_ && err_ != nullptr) {
    *err_ << "dexbuild: " << text << "\n";
    err_->flush();
  }
}

void BuildScreen::Finish() {
  // Can be called early and again by the destructor; the second call does nothing.
  if (finished_) return;
  finished_ = true;
  if (terminal_) {
    FlushCounter();
    // Gives the whole screen back to scrolling and leaves the cursor below the lower rule.
    if (started_) out_ << "\x1b[r" << MoveTo(25, 1);
    out_ << "\x1b[?25h";
  } else if (lineOpen_) {
    PlainEndLine();
  }
  out_.flush();
}

void BuildScreen::FlushCounter() {
  if (!counterPending_) return;
  counterPending_ = false;
  out_ << "\x1b[" << (kCounterColumn + 1) << "G" << PendingCounterText();
  out_.flush();
}

void BuildScreen::PlainWriteAt(std::size_t column, std::string_view text) {
  if (line_.size() < column) line_.resize(column, ' ');
  if (line_.size() < column + text.size()) line_.resize(column + text.size(), ' ');
  line_.replace(column, text.size(), text);
}

void BuildScreen::PlainEndLine() {
  PlainPlaceCounter();
  // Trailing blanks left by padding are not written.
  std::size_t end = line_.size();
  while (end > 0 && line_[end - 1] == ' ')
    --end;
  out_.write(line_.data(), static_cast<std::streamsize>(end));
  out_ << '\n';
  line_.clear();
  lineOpen_ = false;
  counterColumn_ = 0;
}

}  // namespace dex
