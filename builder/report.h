// The statistics report pcboard.rpt, and the print masks it uses.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "listing/modem_classes.h"

namespace dex {

// Print masks, as BASIC's PRINT USING fills them: right-aligned in a fixed width, blanks on the
// left, a thousands comma every three digits in counts, a minus sign taking a digit position; a
// value too wide for its mask is printed whole behind a "%".
std::string MaskCount(long value);                    // "##,###"
std::string MaskCount7(long value);                   // "###,###"
std::string MaskParenCount(long value);               // "(##,###)"
std::string MaskPercent(long part, long whole);       // "##.##%"
std::string MaskParenPercent(long part, long whole);  // "(##.##%)"

// part / whole x 100 in hundredths, rounded half away from zero (exactly, in integers). A zero
// whole (an empty database, or no 9600-baud board) gives 0, which the masks print as 0.00.
long PercentHundredths(long part, long whole);

// The figures, each taken from the length of a file just written.
struct ReportFigures {
  long total = 0;                                // dialdex.rnd / 153
  long areaCodes = 0;                            // areacode.idx / 5
  std::array<long, kModemClassCount> classes{};  // each class's index file / 2, by ModemClassId
  // Boards reachable over the internet and boards with a dial-up number, counted only when the
  // database holds boards of today's lists (a side file): -1 otherwise, and then the report has
  // no lines for them.
  long internet = -1;
  long dialUp = -1;
  // 9600-baud boards of no listed brand; negative when brand indexes hold boards that 9600.idx
  // does not.
  long other() const;
};

// The 33 CR LF lines of pcboard.rpt (35 when figures.internet is counted: the internet boards
// and the dial-up boards after the board count). date is the system date as MM-DD-YYYY.
std::string FormatReport(const ReportFigures& figures, std::string_view date);

// Today's local date as MM-DD-YYYY.
std::string TodayMmDdYyyy();

}  // namespace dex
