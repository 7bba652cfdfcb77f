/*
 * Pins down the bytes BuildScreen writes, using string streams in place of the console. The third
 * constructor argument chooses between cursor sequences for a terminal and plain text lines. The
 * optional second stream receives error lines. Each test makes its calls in the order a build
 * would and then compares the collected text.
 */
#include "builder/screen.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dex {
namespace {

TEST(BuildScreen, TerminalMergesFastCountersButAlwaysDrawsTheLastOne) {
  std::ostringstream out;
  BuildScreen screen(out, nullptr, true);
  screen.Print("Processing X record:");
  for (int i = 1; i <= 1000; ++i)
    screen.Counter(i, 7);
  screen.Done("DONE");
  std::string s = out.str();
  EXPECT_EQ(s.rfind("Processing X record:\x1b[70G      1", 0), 0u);  // the first value at once
  EXPECT_NE(s.find("\x1b[70G  1,000\x1b[70GDONE\r\n"), std::string::npos);
  // One redraw is 12 bytes, 5 for the cursor move and 7 for the number. The required text takes 55
  // bytes, so at most 12 further redraws fit under the limit.
  EXPECT_LT(s.size(), 200u);  // not a thousand redraws
}

TEST(BuildScreen, TerminalWorkAreaIsClearedRowByRow) {
  std::ostringstream out;
  BuildScreen screen(out, nullptr, true);
  screen.ClearWorkArea();
  std::string expected;
  for (int row = 14; row <= 23; ++row)
    expected += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  expected += "\x1b[14;1H";
  EXPECT_EQ(out.str(), expected);
}

TEST(BuildScreen, PlainLinesHoldTheLastCounterAndNoControlBytes) {
  std::ostringstream out, err;
  {
    // The inner block destroys the screen before the streams are read, which is what ends the line
    // left open by the last Print.
    BuildScreen screen(out, &err, false);
    screen.Print("Checking...");
    screen.ClearWorkArea();  // ends the open line
    // These 25 characters plus 44 blanks put the counter at column 70, where terminal mode draws
    // it too.
    screen.Print("Creating Area Code Index:");
    screen.Counter("     2");
    screen.Counter("    17");
    screen.PrintLine();
    screen.Print(std::string(75, 'P'));  // past column 69: the counter follows a blank
    screen.Counter("  1,234");
    screen.PrintLine();
    screen.Print("Creating DIALDEX.RND Line:");
    screen.Counter("  1,234");
    screen.Done("DONE   ");  // the blanks clear the counter
    screen.Beep();
    screen.PrintCentered(std::string(85, 'C'));  // 80 or more: not centred
    screen.ErrorLine("bad");
    screen.Print("open at the end");
  }
  EXPECT_EQ(out.str(), "Checking...\n" + std::string("Creating Area Code Index:") +
                           std::string(44, ' ') + "    17\n" + std::string(75, 'P') + "   1,234\n" +
                           "Creating DIALDEX.RND Line:" + std::string(43, ' ') + "DONE\n" +
                           std::string(85, 'C') + "\nbad\nopen at the end\n");
  EXPECT_EQ(err.str(), "dexbuild: bad\n");
}

TEST(BuildScreen, BannerIsCentredWithTheDoubleRule) {
  std::ostringstream out;
  BuildScreen screen(out, nullptr, false);
  screen.Start();
  std::string s = out.str();
  // Centring is over 80 columns, rounded down: 28 characters leave (80 - 28) / 2 = 26 blanks, and
  // the 17 of the date leave 31.
  EXPECT_EQ(s.rfind(std::string(26, ' ') + "Dex Build: a DIALDEX Utility\n" + std::string(34, ' ') +
                        "Version  1.4\n" + std::string(31, ' ') + "February 16, 1990\n\n",
                    0),
            0u);
  std::string rule;
  for (int i = 0; i < 79; ++i)
    rule += "\xE2\x95\x90";  // code 205 as UTF-8
  EXPECT_EQ(s.substr(s.size() - rule.size() - 1), rule + "\n");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 12);  // rows 1 to 12
}

}  // namespace
}  // namespace dex
