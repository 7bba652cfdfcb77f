/*
 * Turns a set of board counts into the text of the statistics report. Counts are given commas and
 * percentages are worked out in whole hundredths; both are then fitted into fixed-width masks, and
 * the report places these at set columns behind right-aligned labels. The class rows come from two
 * short lists of ids, while the remainder row is calculated from the class table. The functions
 * keep no state, and the caller supplies the date.
 */
#include "builder/report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/text.h"

namespace dex {

namespace {

// Builds the number from its last digit forwards, putting a comma in front of each full group of
// three: 1234 becomes 4, 34, 234, then 1,234. The sign goes on last, so it is not counted as a
// digit and -123 gets no comma.
std::string WithCommas(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  int n = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (n > 0 && n % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++n;
  }
  if (value < 0) out.insert(out.begin(), '-');
  return out;
}

std::string Fit(const std::string& text, std::size_t width) {
  // The result is then wider than the mask, so callers cannot rely on a fixed length.
  if (text.size() > width) return "%" + text;
  return std::string(width - text.size(), ' ') + text;
}

// "##.##": hundredths as a number with two decimals, a leading 0 before the point.
std::string TwoDecimals(long hundredths) {
  // The sign is printed apart from the number because -13 / 100 is 0 in integer division, and the
  // minus of -0.13 would be lost.
  long magnitude = hundredths < 0 ? -hundredths : hundredths;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%ld.%02ld", hundredths < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return buffer;
}

// Pads the line with blanks until the next character falls in the given column (from 1).
void ToColumn(std::string& line, std::size_t column) {
  if (line.size() < column - 1) line.resize(column - 1, ' ');
}

// A class's row label: its report name and a colon ending in column 30.
std::string RowLabel(ModemClassId id) {
  const std::string name = std::string(kModemClasses[id].reportName) + ":";
  return Blanks(30 - static_cast<long>(name.size())) + name;
}

// The rows of the two class sections, in the report's order.
constexpr ModemClassId kSupportingRows[] = {kClass2400Mnp, kClass9600};
// A brand added to the class table but not here would still be subtracted from the Other row,
// without a row of its own.
constexpr ModemClassId kBreakdownRows[] = {kClassTel, kClassUsr, kClassEvi, kClassMic, kClassHay};

}  // namespace

long ReportFigures::other() const {
  // Starts from all 9600-baud boards and takes off each class that has a brand name. With 400
  // boards and brands of 100, 150, 20, 30 and 40, 60 remain.
  long other = classes[kClass9600];
  for (const ModemClass& c : kModemClasses) {
    if (c.brandName != nullptr) other -= classes[c.id];
  }
  return other;
}

long PercentHundredths(long part, long whole) {
  if (whole == 0) return 0;
  long long num = static_cast<long long>(part) * 10000;
  long long den = whole;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Adding half the divisor before dividing rounds halves up, and doubling both sides keeps that
  // half exact. For 1 of 800, 10000 / 800 is 12.5, and (20000 + 800) / 1600 gives 13. This works
  // on the magnitude, so the sign is put back afterwards.
  long long magnitude = ((num < 0 ? -num : num) * 2 + den) / (2 * den);
  return static_cast<long>(num < 0 ? -magnitude : magnitude);
}

std::string MaskCount(long value) {
  return Fit(WithCommas(value), 6);
}
std::string MaskCount7(long value) {
  return Fit(WithCommas(value), 7);
}
std::string MaskParenCount(long value) {
  return "(" + MaskCount(value) + ")";
}

std::string MaskPercent(long part, long whole) {
  // The mask is 5 wide without the closing percent sign, so 100.00 overflows it and prints as
  // %100.00%.
  return Fit(TwoDecimals(PercentHundredths(part, whole)), 5) + "%";
}

std::string MaskParenPercent(long part, long whole) {
  return "(" + MaskPercent(part, whole) + ")";
}

std::string FormatReport(const ReportFigures& f, std::string_view date) {
  const std::string rule(kRuleWidth, static_cast<char>(196));
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  // label, count at column 50, share in parentheses at column 60
  auto countThenShare = [&](const std::string& label, long count, long whole) {
    std::string l = label;
    ToColumn(l, 50);
    l += MaskCount(count);
    ToColumn(l, 60);
    l += MaskParenPercent(count, whole);
    line(l);
  };
  // label, share at column 50, count in parentheses at column 60
  auto shareThenCount = [&](const std::string& label, long count, long whole) {
    std::string l = label;
    ToColumn(l, 50);
    l += MaskPercent(count, whole);
    ToColumn(l, 60);
    l += MaskParenCount(count);
    line(l);
  };

  line("");
  line(Centred("National PCBoard Report"));
  line("");
  line(Centred("Covering " + std::to_string(f.areaCodes) + " Area Codes"));
  line("");
  line(Centred("As of " + std::string(date)));
  line(rule);
  line("");
  line("");
  std::string boards = "PCBOARDS IN DATABASE:";
  ToColumn(boards, 50);
  line(boards + MaskCount(f.total));
  // The internet figure alone decides about both lines, so code that sets it must set dialUp too,
  // or the report would show its -1 as a count.
  if (f.internet >= 0) {
    countThenShare("  Reachable over the Internet:", f.internet, f.total);
    countThenShare("        With a Dial-Up Number:", f.dialUp, f.total);
  }
  line("");
  line("");
  line("PCBOARDS SUPPORTING");
  for (ModemClassId id : kSupportingRows)
    countThenShare(RowLabel(id), f.classes[id], f.total);
  line("");
  line("");
  line("9600 BAUD MODEM BREAKDOWN");
  const long all9600 = f.classes[kClass9600];
  for (ModemClassId id : kBreakdownRows)
    shareThenCount(RowLabel(id), f.classes[id], all9600);
  shareThenCount("                        Other:", f.other(), all9600);
  line("");
  line("");
  line("9600 BAUD v.32 BOARDS");
  shareThenCount("           Percent of PCBoards:", f.classes[kClassV32], f.total);
  std::string all = "           Percent of All 9600:";
  ToColumn(all, 50);
  line(all + MaskPercent(f.classes[kClassV32], all9600));
  line("");
  line("");
  line(rule);
  line("");
  return out;
}

std::string TodayMmDdYyyy() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%m-%d-%Y", &local);
  return buffer;
}

}  // namespace dex
