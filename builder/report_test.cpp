/*
 * Checks the print masks on single values and then whole reports, line by line. Reports are split
 * at CR LF into a vector, so a wrong line, a missing one or an extra one shows up in the
 * comparison. The expected texts are written out by hand, with blanks counted, instead of being
 * built with the masks under test. The later tests cover the edge cases: no boards at all, brands
 * that outnumber the 9600-baud boards, and the two optional lines.
 */
#include "builder/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace dex {
namespace {

// Splits at CR LF. Text that ends with CR LF gives no extra empty element, so the size is the
// number of lines. A last piece without its line end is marked, which makes it differ from the
// expected line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The mask holds six characters, comma and sign included. So -1,234 just fits, while 123,456 and
// -12,345 have seven and come out whole behind a percent sign.
TEST(PrintMasks, CountsInSixPositionsWithThousandsComma) {
  struct Case {
    long value;
    const char* count;
    const char* paren;
  } cases[] = {
      {0, "     0", "(     0)"},          {56, "    56", "(    56)"},
      {1234, " 1,234", "( 1,234)"},       {32767, "32,767", "(32,767)"},
      {-3, "    -3", "(    -3)"},         {-1234, "-1,234", "(-1,234)"},
      {123456, "%123,456", "(%123,456)"}, {-12345, "%-12,345", "(%-12,345)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCount(c.value), c.count) << c.value;
    EXPECT_EQ(MaskParenCount(c.value), c.paren) << c.value;
  }
  EXPECT_EQ(MaskCount7(32767), " 32,767");
  EXPECT_EQ(MaskCount7(7), "      7");
}

// Five characters are available before the closing percent sign: -0.13 fills them exactly, while
// 100.00 and -15.00 need six.
TEST(PrintMasks, PercentagesRoundHalfAwayFromZeroAndOverflowWithPercentSign) {
  struct Case {
    long part, whole;
    const char* percent;
    const char* paren;
  } cases[] = {
      {123, 1234, " 9.97%", "( 9.97%)"},
      {1, 2, "50.00%", "(50.00%)"},
      {1, 800, " 0.13%", "( 0.13%)"},   // 0.125 exactly: half goes up
      {-1, 800, "-0.13%", "(-0.13%)"},  // and away from zero below it
      {1, 3, "33.33%", "(33.33%)"},
      {2, 3, "66.67%", "(66.67%)"},
      {0, 17, " 0.00%", "( 0.00%)"},
      {5, 5, "%100.00%", "(%100.00%)"},    // 100 does not fit ##.##
      {-3, 20, "%-15.00%", "(%-15.00%)"},  // the minus sign takes a digit position
      {-30, 20, "%-150.00%", "(%-150.00%)"},
      {7, 0, " 0.00%", "( 0.00%)"},  // no divisor: 0.00
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskPercent(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
    EXPECT_EQ(MaskParenPercent(c.part, c.whole), c.paren) << c.part << "/" << c.whole;
  }
}

TEST(Report, ThirtyThreeLinesExactlyAsLaidOut) {
  // The five brands add up to 340 of the 400 boards at 9600 baud, which leaves 60, or 15.00%, for
  // the Other row. The 56 v.32 boards are measured twice: against all 1234 boards, giving 4.54%,
  // and against the 400, giving 14.00%.
  ReportFigures f;
  f.total = 1234;
  f.areaCodes = 97;
  f.classes[kClass9600] = 400;
  f.classes[kClassUsr] = 150;
  f.classes[kClassHay] = 40;
  f.classes[kClassMic] = 30;
  f.classes[kClassEvi] = 20;
  f.classes[kClassTel] = 100;
  f.classes[kClassV32] = 56;
  f.classes[kClass2400Mnp] = 123;
  std::string report = FormatReport(f, "02-16-1990");
  // The first CR LF closes the rule and the second is the whole of the empty last line.
  ASSERT_EQ(report.substr(report.size() - 4), "\r\n\r\n");  // ends after the empty line 33
  std::vector<std::string> lines = Lines(report);
  // The rule is made of 79 single bytes, not of a multi-byte UTF-8 character.
  const std::string rule(79, '\xC4');
  std::vector<std::string> expected = {
      "",
      std::string(28, ' ') + "National PCBoard Report",
      "",
      std::string(29, ' ') + "Covering 97 Area Codes",
      "",
      std::string(32, ' ') + "As of 02-16-1990",
      rule,
      "",
      "",
      "PCBOARDS IN DATABASE:" + std::string(28, ' ') + " 1,234",
      "",
      "",
      "PCBOARDS SUPPORTING",
      "                2400 Baud MNP:" + std::string(19, ' ') + "   123    ( 9.97%)",
      "                    9600 Baud:" + std::string(19, ' ') + "   400    (32.41%)",
      "",
      "",
      "9600 BAUD MODEM BREAKDOWN",
      "   Telebit/Trailblazer/VenTel:                   25.00%    (   100)",
      "                U.S. Robotics:                   37.50%    (   150)",
      "                 EVI/Fastcomm:                    5.00%    (    20)",
      "                    Microcomm:                    7.50%    (    30)",
      "                        Hayes:                   10.00%    (    40)",
      "                        Other:                   15.00%    (    60)",
      "",
      "",
      "9600 BAUD v.32 BOARDS",
      "           Percent of PCBoards:                   4.54%    (    56)",
      "           Percent of All 9600:                  14.00%",
      "",
      "",
      rule,
      "",
  };
  EXPECT_EQ(lines, expected);
  // The figures stand at columns 50 and 60.
  EXPECT_EQ(lines[13].find("123"), 49u + 3);
  // Positions found here count from 0, so column 60 is 59 and column 50 is 49.
  EXPECT_EQ(lines[13].find('('), 59u);
  EXPECT_EQ(lines[18].find("25.00%"), 49u);
}

TEST(Report, EmptyDatabaseGivesACompleteReportWithZeroPercentages) {
  // Default figures have zero as the whole of every percentage, so this also shows that no row
  // divides by it. The internet figures stay at -1, which keeps the report at 33 lines.
  std::vector<std::string> lines = Lines(FormatReport(ReportFigures{}, "12-24-2026"));
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[3], std::string(29, ' ') + "Covering 0 Area Codes");
  EXPECT_EQ(lines[9], "PCBOARDS IN DATABASE:" + std::string(28, ' ') + "     0");
  EXPECT_EQ(lines[13],
            "                2400 Baud MNP:" + std::string(19, ' ') + "     0    ( 0.00%)");
  EXPECT_EQ(lines[23], "                        Other:                    0.00%    (     0)");
  EXPECT_EQ(lines[28], "           Percent of All 9600:                   0.00%");
}

TEST(Report, BrandsBeyondThe9600IndexGiveANegativeOtherAndAHundredPercentOverflows) {
  ReportFigures f;
  f.total = 10;
  f.areaCodes = 1;
  // The brands total 7 against 4 boards at 9600 baud, so Other is 4 - 4 - 3 = -3, and its share is
  // -3 of 4, or -75.00%.
  f.classes[kClass9600] = 4;
  f.classes[kClassUsr] = 4;
  f.classes[kClassTel] = 3;  // 3 Telebit boards outside 9600.idx
  f.classes[kClassV32] = 4;
  std::vector<std::string> lines = Lines(FormatReport(f, "01-02-1991"));
  EXPECT_EQ(lines[3], std::string(29, ' ') + "Covering 1 Area Codes");
  // An overflowing share takes 8 characters from column 50 and ends in column 57, so the count in
  // parentheses still starts at column 60, after two blanks instead of four.
  EXPECT_EQ(lines[19],
            "                U.S. Robotics:" + std::string(19, ' ') + "%100.00%  (     4)");
  EXPECT_EQ(lines[23],
            "                        Other:" + std::string(19, ' ') + "%-75.00%  (    -3)");
  EXPECT_EQ(lines[28], "           Percent of All 9600:" + std::string(18, ' ') + "%100.00%");
}

TEST(Report, InternetAndDialUpLinesOnlyWhenCounted) {
  ReportFigures f;
  f.total = 8;
  // Taken before the two counts are set, so both reports share all their other figures.
  const std::vector<std::string> without = Lines(FormatReport(f, "01-02-2027"));
  f.internet = 6;
  f.dialUp = 3;
  const std::vector<std::string> with = Lines(FormatReport(f, "01-02-2027"));
  ASSERT_EQ(with.size(), 35u);
  EXPECT_EQ(with[10],
            "  Reachable over the Internet:" + std::string(19, ' ') + "     6    (75.00%)");
  EXPECT_EQ(with[11],
            "        With a Dial-Up Number:" + std::string(19, ' ') + "     3    (37.50%)");
  // Otherwise the very lines of the report without them.
  std::vector<std::string> rest = with;
  // Removes the elements at 10 and 11, directly after the board count. What is left must equal the
  // shorter report, which proves that the optional lines move nothing else.
  rest.erase(rest.begin() + 10, rest.begin() + 12);
  EXPECT_EQ(rest, without);
}

}  // namespace
}  // namespace dex
