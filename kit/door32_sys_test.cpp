/*
 * Checks ApplyDoor32Sys for accepted values, defaults and the exact wording of its errors. Most
 * cases start from kGood and swap a single line through With, so a failure points at that line.
 * ErrorOf turns a thrown Error into its message, with an empty string meaning the lines were
 * accepted. Only the first test starts from raw bytes and so also runs SplitDropLines; the others
 * pass ready-made lines.
 */
#include "kit/door32_sys.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "kit/drop_files.h"

namespace dex {
namespace {

using Lines = std::vector<std::string>;

// Mystic's socket form: comm type 2, the caller's socket as descriptor 5.
const Lines kGood = {"2",  "5", "38400", "Mystic BBS v1.12", "17", "John Doe", "Johnny", "100",
                     "45", "1", "3"};

// Takes the line number as the file counts it, 1 to 11, and changes a copy, so kGood stays intact
// for the next case.
Lines With(int line, const std::string& text) {
  Lines lines = kGood;
  lines[static_cast<std::size_t>(line - 1)] = text;
  return lines;
}

// Only dex::Error is caught; another exception type would escape and fail the test.
std::string ErrorOf(const Lines& lines) {
  DoorSessionRecord session;
  try {
    ApplyDoor32Sys(lines, session);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(Door32Sys, EveryLineAndTheDefaultsForWhatItDoesNotCarry) {
  // The same content in three byte forms must give the same session: CR LF, bare LF with a twelfth
  // line that is ignored, and a leading byte-order mark. The mark is a separate literal because
  // the hex escape would otherwise swallow the "2" that follows it.
  for (const std::string& bytes : {std::string("2\r\n5\r\n38400\r\nMystic BBS v1.12\r\n17\r\n"
                                               "John Doe\r\nJohnny\r\n100\r\n45\r\n1\r\n3\r\n"),
                                   std::string("2\n5\n38400\nMystic BBS v1.12\n17\nJohn Doe\n"
                                               "Johnny\n100\n45\n1\n3\nextra line\n"),
                                   // an editor's byte-order mark: line 1 is still the comm type
                                   std::string("\xEF\xBB\xBF"
                                               "2\r\n5\r\n38400\r\nMystic BBS v1.12\r\n17\r\n"
                                               "John Doe\r\nJohnny\r\n100\r\n45\r\n1\r\n3\r\n")}) {
    DoorSessionRecord s;
    // Values that differ from the expected ones show that the defaults are really written, not
    // just left over from a new record.
    s.city = "left from before";
    s.pageLength = 5;
    Door32Line line = ApplyDoor32Sys(SplitDropLines(bytes), s);
    EXPECT_EQ(line.commType, 2);
    EXPECT_EQ(line.handle, 5);
    EXPECT_EQ(s.connectSpeed, 38400);
    // The file carries one speed, which fills both speed fields.
    EXPECT_EQ(s.portSpeed, 38400);
    EXPECT_EQ(s.userRecordNumber, 17);
    EXPECT_EQ(s.userName, "John Doe");
    EXPECT_EQ(s.securityLevel, 100);
    EXPECT_EQ(s.timeLimit, 45);
    EXPECT_EQ(s.graphics, 1);
    EXPECT_EQ(s.node, 3);
    EXPECT_EQ(s.pageLength, kDoor32PageLength);
    EXPECT_EQ(s.sysopName, "Sysop");
    EXPECT_EQ(s.city, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.lastDateOn, "");
    EXPECT_EQ(s.timesOn, 0);
  }
}

// Each row replaces one line of kGood and tests only the field that line feeds.
TEST(Door32Sys, FormsOfEachLine) {
  struct Case {
    int line;
    std::string text;
    std::function<bool(const Door32Line&, const DoorSessionRecord&)> holds;
    const char* what;
  } cases[] = {
      {2, "-1", [](auto& l, auto&) { return l.handle == -1; }, "no handle"},
      {1, " 0 ", [](auto& l, auto&) { return l.commType == 0; }, "blanks around a number"},
      {6, "", [](auto&, auto& s) { return s.userName == "Johnny"; }, "no real name: the alias"},
      {10, "0", [](auto&, auto& s) { return s.graphics == 0; }, "ASCII: no colour"},
      {10, "4", [](auto&, auto& s) { return s.graphics == 1; }, "MaxGfx: colour"},
      {11, "0", [](auto&, auto& s) { return s.node == 0; }, "node 0"},
      {9, "99999", [](auto&, auto& s) { return s.timeLimit == 32767; }, "minutes clamped"},
      {3, "115200", [](auto&, auto& s) { return s.connectSpeed == 115200; }, "a fast line"},
  };
  for (const Case& c : cases) {
    // A new session for each row keeps one row's result from satisfying the next.
    DoorSessionRecord s;
    Door32Line l = ApplyDoor32Sys(With(c.line, c.text), s);
    EXPECT_TRUE(c.holds(l, s)) << c.what;
  }
}

TEST(Door32Sys, WwivWritesSecondsOnLineNine) {
  // The rows fix how the package is recognised: leading blanks and letter case do not matter, but
  // the name must begin with WWIV, so "Not WWIV" keeps its 45 as minutes while 2700 seconds become
  // 45.
  struct Case {
    std::string bbs, timeLeft;
    int16_t minutes;
  } cases[] = {
      {"WWIV 5.8.0", "2700", 45},
      {"  wwiv", "2700", 45},
      {"WWIV", "90", 2},  // rounded as every number of the drop files: 1.5 to 2
      {"Synchronet BBS for Linux Version 3.20", "45", 45},
      {"Not WWIV", "45", 45},
  };
  for (const Case& c : cases) {
    Lines lines = With(4, c.bbs);
    lines[8] = c.timeLeft;
    DoorSessionRecord s;
    ApplyDoor32Sys(lines, s);
    EXPECT_EQ(s.timeLimit, c.minutes) << c.bbs;
  }
}

TEST(Door32Sys, AMissingOrMalformedLineIsNamedWithWhatIsWrong) {
  EXPECT_EQ(ErrorOf({}), "DOOR32.SYS ends after 0 lines; line 1 (comm type) is missing");
  EXPECT_EQ(ErrorOf(Lines(kGood.begin(), kGood.begin() + 7)),
            "DOOR32.SYS ends after 7 lines; line 8 (security level) is missing");
  // 3 parses as a number but lies outside 0 to 2; it gets the same message as text that does not
  // parse.
  EXPECT_EQ(ErrorOf(With(1, "3")),
            "DOOR32.SYS line 1 (comm type) is \"3\", not 0 (local), 1 (serial) or 2 (telnet)");
  // The escape byte is below 0x20, so the message shows '?' in its place.
  EXPECT_EQ(ErrorOf(With(9, "\x1b[2J")), "DOOR32.SYS line 9 (time left) is \"?[2J\", not a number");
  // Two kinds of refusal are mixed here: text that is not a whole number, such as "5 6" or "4.5",
  // and numbers out of the line's range, such as -2 for the handle or 40000 for the node.
  struct Case {
    int line;
    std::string text;
  } bad[] = {
      {1, "telnet"}, {1, ""},      {2, "abc"}, {2, "-2"},   {2, "5 6"},    {3, "fast"},
      {3, ""},       {3, "-9"},    {5, "x"},   {8, "high"}, {9, "ten"},    {9, "4.5"},
      {10, "5"},     {10, "ANSI"}, {10, "-1"}, {11, "-1"},  {11, "node1"}, {11, "40000"},
  };
  for (const Case& c : bad) {
    std::string error = ErrorOf(With(c.line, c.text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An accepted line gives an empty message and fails it.
    EXPECT_EQ(error.rfind("DOOR32.SYS line " + std::to_string(c.line) + " (", 0), 0u)
        << c.line << " " << c.text << ": " << error;
  }
  EXPECT_EQ(ErrorOf(With(4, "")), "") << "any BBS name will do";
}

}  // namespace
}  // namespace dex
