/*
 * Feeds listings built in memory to the parser and compares the boards, warnings, progress counts
 * and error texts that come back. Most tests go through one helper, which puts the text in a
 * temporary file and hands it over under the fixed name PCB.LST, so expected messages can be
 * spelled out with their line numbers. Those numbers depend on how many lines the shared header
 * and each entry take, so changing either shifts them. The tests run from column positions and odd
 * bytes through sections, very long lines and Ctrl-Z to truncated, oversized and empty input.
 */
#include "builder/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/error.h"
#include "tests/support/listing_text.h"

namespace dex {
namespace {

using testing::kListingRule;
using testing::ListingEntry;
using testing::Pad;

// What one run yields: the parsed listing, and the numbers passed to the progress callback in the
// order they came.
struct Parsed {
  ParsedListing listing;
  std::vector<int> counts;
};

// Writes the text to a temporary file and parses it from the start. std::tmpfile opens in binary
// update mode, so CR LF pairs and control bytes reach the parser unchanged. The flush and rewind
// are needed because a stream may not go straight from writing to reading.
Parsed Parse(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
  std::rewind(f);
  Parsed p;
  try {
    p.listing = ParseListing(f, "PCB.LST", [&](int n) { p.counts.push_back(n); });
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return p;
}

// Builds the string from data() and size(), so blanks that pad a field to its fixed width stay
// part of the comparison and no terminator is needed. The generic parameter lets one helper serve
// fields of different widths.
std::string Field(const auto& field) {
  return std::string(field.data(), field.size());
}

const std::string kHeader = "  A PCBoard listing\r\n\r\nPhone           Name\r\n" + kListingRule;

TEST(ListingParser, TakesFieldsFromTheirColumns) {
  // An A followed by 59 N, so a name shifted by one position at either end would not compare
  // equal.
  std::string name60(60, 'N');
  name60[0] = 'A';
  std::string text = kHeader +
                     ListingEntry("(213) 555-1212", "Golden Gate BBS       Bob Smith   ",
                                  "  12/24/96-HAY   ", "24 Hrs - 300 MB   ") +
                     ListingEntry("(415) 555-0000", name60 + "IGNORED", "96-USR", "x") +
                     kListingRule;
  Parsed p = Parse(text);
  ASSERT_EQ(p.listing.boards.size(), 2u);
  const ListingRecord& a = p.listing.boards[0];
  EXPECT_EQ(Field(a.phone), "(213) 555-1212");
  EXPECT_EQ(Field(a.bbsSysopName), Pad("Golden Gate BBS       Bob Smith", 60));
  EXPECT_EQ(Field(a.hoursFeatures), Pad("24 Hrs - 300 MB", 62));
  EXPECT_EQ(Field(a.baudSupport), Pad("12/24/96-HAY", 17));    // both sides trimmed
  EXPECT_EQ(Field(p.listing.boards[1].bbsSysopName), name60);  // all 60 kept, 61+ ignored
  // The callback receives the running total after each board, not a single final count.
  EXPECT_EQ(p.counts, (std::vector<int>{1, 2}));
  EXPECT_TRUE(p.listing.warnings.empty());
}

TEST(ListingParser, HoursStopAtColumn79AndShortLinesPadWithBlanks) {
  // The second line holds 17 blanks and 62 h, which is 79 characters, so XYZ starts in column 80
  // and must be dropped. The first line has just 3 characters, leaving 11 of the 14 phone
  // positions to be filled with blanks.
  ListingRecord r = BoardFromLines("(21", std::string(17, ' ') + std::string(62, 'h') + "XYZ");
  EXPECT_EQ(Field(r.phone), "(21" + std::string(11, ' '));  // never swallows the name
  EXPECT_EQ(Field(r.bbsSysopName), std::string(60, ' '));
  EXPECT_EQ(Field(r.hoursFeatures), std::string(62, 'h'));
  EXPECT_EQ(Field(r.baudSupport), std::string(17, ' '));
}

TEST(ListingParser, KeepsBytes251To254AndOtherHighBytesIntact) {
  // These bytes are above 127 and so negative where char is signed; a parser that compared or
  // classified them as plain char could mangle them.
  std::string name = "\xFE Castle \xFB\xFC\xFD Caf\x82";
  Parsed p = Parse(kHeader + ListingEntry("(201) 555-0101", name, "24 MNP", "\xFD\xFE hours"));
  ASSERT_EQ(p.listing.boards.size(), 1u);
  EXPECT_EQ(Field(p.listing.boards[0].bbsSysopName), Pad(name, 60));
  EXPECT_EQ(Field(p.listing.boards[0].hoursFeatures), Pad("\xFD\xFE hours", 62));
}

TEST(ListingParser, SectionsThirdLinesAndLongLines) {
  // Four boards are expected: two in the first section and two after the break. Extra lines before
  // a separator belong to their entry and are skipped, and in the second section a phone field
  // need not begin with a parenthesis.
  std::string text = kHeader +
                     ListingEntry("(201) 555-0001", "One", "12/24", "h1", "  third line\r\n") +
                     ListingEntry("(202) 555-0002", "Two" + std::string(5000, ' ') + "tail", "24",
                                  "h2", "third\r\nfourth\r\n") +
                     // the section break: a line not beginning with "(", skipped to a separator
                     " (203) 555-0003   Not a board\r\nINTERNATIONAL BOARDS\r\n" + kListingRule +
                     ListingEntry("[203] 555-0004", "Unverified", "96-USR", "h4") +
                     ListingEntry("+44 81 5550123", "London", "24/96 V32", "h5");
  Parsed p = Parse(text);
  ASSERT_EQ(p.listing.boards.size(), 4u);
  EXPECT_EQ(Field(p.listing.boards[1].bbsSysopName), Pad("Two", 60));
  EXPECT_EQ(Field(p.listing.boards[2].phone), "[203] 555-0004");
  EXPECT_EQ(Field(p.listing.boards[3].phone), "+44 81 5550123");
  EXPECT_EQ(p.counts.back(), 4);
  EXPECT_TRUE(p.listing.warnings.empty());
}

TEST(ListingParser, LinesFarLongerThanTheReadBlockKeepTheirFieldsAndTheLineCount) {
  std::string huge(1 << 20, 'x');  // a megabyte on one line, in a header, a name and a third line
  std::string text = "header " + huge + "\r\n" + kListingRule +
                     ListingEntry("(201) 555-0001", "Long Name BBS" + std::string(50, ' ') + huge,
                                  "12/24", "hours", huge + "\r\n") +
                     ListingEntry("(202) 555-0002", "Next", "24", "h2") +
                     "(203) 555-0003   cut\r\n";
  Parsed p = Parse(text);
  ASSERT_EQ(p.listing.boards.size(), 2u);
  EXPECT_EQ(Field(p.listing.boards[0].bbsSysopName), Pad("Long Name BBS", 60));
  EXPECT_EQ(Field(p.listing.boards[1].phone), "(202) 555-0002");
  ASSERT_EQ(p.listing.warnings.size(), 1u);
  EXPECT_EQ(p.listing.warnings[0].substr(0, 11), "PCB.LST:10:");
}

TEST(ListingParser, AnEmptyLineEndsTheFirstSectionAndLfOnlyLinesWork) {
  // The empty line after the first entry's separator ends that section, and the next separator
  // opens the second, where the phone (xxx) is accepted. Its 12 characters are padded to 14.
  std::string text =
      "header\n-----\n(201) 555-0001   One\n12/24            h\n-----\n\n-----\n"
      "(xxx) second    Two\n24\n-----\n";
  Parsed p = Parse(text);
  ASSERT_EQ(p.listing.boards.size(), 2u);
  EXPECT_EQ(Field(p.listing.boards[1].phone), "(xxx) second  ");
}

TEST(ListingParser, AListingWithoutSecondSectionIsCompleteAfterItsFirst) {
  // Whatever follows the last closed entry here is neither a board nor a reason to warn, including
  // a lone Ctrl-Z.
  for (std::string tail : {"", "\r\n", "END OF LISTING\r\n", "\x1A"}) {
    Parsed p = Parse(kHeader + ListingEntry("(201) 555-0001", "One", "12", "h") + tail);
    EXPECT_EQ(p.listing.boards.size(), 1u);
    EXPECT_TRUE(p.listing.warnings.empty()) << tail;
  }
}

TEST(ListingParser, TheFirstCtrlZAnywhereEndsTheText) {
  const std::string one = kHeader + ListingEntry("(201) 555-0001", "One", "12", "h");  // lines 1-7
  const std::string two = ListingEntry("(202) 555-0002", "Two", "24", "h2");
  // The text, the number of boards it must yield and the number of warnings. A Ctrl-Z after a
  // closed entry gives no warning; one inside an entry cuts it short and gives one.
  struct Case {
    std::string text;
    std::size_t boards;
    std::size_t warnings;
  } cases[] = {
      {one + two, 2, 0},                                         // no Ctrl-Z: both
      {one + "\x1A" + two, 1, 0},                                // beginning a line
      {one.substr(0, one.size() - 2) + "\x1A\r\n" + two, 1, 0},  // ending a separator line
      {one + "(202) 555-0002   Two\r\n24  \x1A  h2\r\n" + kListingRule, 2,
       1},  // inside a line: the
            // line ends there
      {one + "(202) 555-0002   Two" + std::string(200000, ' ') + "\x1A\r\n24\r\n" + kListingRule, 1,
       1},
  };
  // In the fourth case the second line was already begun, so the board counts and just its closing
  // separator is missing. In the fifth the text ends on the entry's first line, so that entry is
  // dropped.
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.listing.boards.size(), c.boards) << c.text.substr(one.size(), 60);
    EXPECT_EQ(p.listing.warnings.size(), c.warnings) << c.text.substr(one.size(), 60);
  }
  // Inside the header, before any separator line, it leaves no listing at all.
  EXPECT_THROW(Parse("header\r\n\x1A" + kListingRule + two), Error);
}

TEST(ListingParser, AHeaderWithoutASeparatorIsRefusedAfterItsLimit) {
  // Lines without a separator, just past the limit: refused, naming the line where it was
  // passed; a separator line ending exactly at the limit still counts.
  const std::string line(99, 'x');
  std::string text;
  // Fills the header with lines of 101 bytes, 99 characters and CR LF, for as long as a whole one
  // still fits.
  while (text.size() + 101 <= kHeaderLimit)
    text += line + "\r\n";
  // The dashes and their CR LF use up exactly what is left of the limit. This needs at least 7
  // bytes left, since a separator takes five dashes. The other text has one dash more and so ends
  // one byte past the limit.
  std::string fits = text + std::string(kHeaderLimit - text.size() - 2, '-') + "\r\n" +
                     ListingEntry("(201) 555-0001", "One", "12", "h");
  EXPECT_EQ(Parse(fits).listing.boards.size(), 1u);
  std::string over = text + std::string(kHeaderLimit - text.size() - 1, '-') + "\r\n" +
                     ListingEntry("(201) 555-0001", "One", "12", "h");
  try {
    Parse(over);
    ADD_FAILURE() << "a separator past the limit was taken";
  } catch (const Error& e) {
    // Dividing by 101 gives the number of filler lines, and adding 1 gives the separator line on
    // which the limit was passed.
    EXPECT_EQ(std::string(e.what()),
              "PCB.LST:" + std::to_string(text.size() / 101 + 1) +
                  ": no separator line (one beginning with \"-----\") in the first 4 MB of the "
                  "listing; it is none of the lists dexbuild reads (a PCBoard listing, the "
                  "Telnet & Dial-Up BBS Guide's CSV, a SyncTERM dialing directory, an FTN "
                  "nodelist).");
  }
}

TEST(ListingParser, EarlyEndsKeepCompleteBoardsAndNameTheLine) {
  const std::string two = kHeader + ListingEntry("(201) 555-0001", "One", "12", "h");  // lines 1-7
  struct Case {
    std::string text;
    std::size_t boards;
    const char* warning;
  } cases[] = {
      // second line missing: the entry is dropped
      {two + "(202) 555-0002   Two\r\n", 1,
       "PCB.LST:8: the listing ends here, inside the entry that begins at line 8; that entry "
       "was dropped; the 1 complete board before it was built."},
      // no closing separator: the board is complete and kept
      {two + "(202) 555-0002   Two\r\n24\r\nthird\r\n", 2,
       "PCB.LST:10: the listing ends here, before the separator line that closes the entry at "
       "line 8; 2 boards were built."},
      // the same in the second section
      {two + "\r\n" + kListingRule + "[202] 555-0002   Two\r\n", 1,
       "PCB.LST:10: the listing ends here, inside the entry that begins at line 10; that entry "
       "was dropped; the 1 complete board before it was built."},
  };
  // Each warning names two lines: the last one read and the one where the open entry begins. In
  // the second case these are 10 and 8, because the entry's three lines were all read before the
  // text ran out.
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.listing.boards.size(), c.boards);
    ASSERT_EQ(p.listing.warnings.size(), 1u);
    EXPECT_EQ(p.listing.warnings[0], c.warning);
  }
}

TEST(ListingParser, EmptyAndSeparatorlessListingsAreRejectedWithFileAndLine) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "PCB.LST: the listing is empty; it holds no list of boards."},
      {"just\r\ntext\r\n(201) 555-0001   One\r\n",
       "PCB.LST:3: the listing ends without a separator line (one beginning with \"-----\"); "
       "it is none of the lists dexbuild reads (a PCBoard listing, the Telnet & Dial-Up BBS "
       "Guide's CSV, a SyncTERM dialing directory, an FTN nodelist)."},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ListingParser, RefusesMoreThan32767Boards) {
  std::string text = kHeader;
  std::string entry = ListingEntry("(201) 555-0001", "One", "12", "h");
  for (int i = 0; i < 32767; ++i)
    text += entry;
  // Checks the largest accepted count first, then adds a single entry to the same text, so nothing
  // but the number of boards can cause the refusal.
  EXPECT_EQ(Parse(text).listing.boards.size(), 32767u);
  text += entry;
  EXPECT_THROW(Parse(text), Error);
}

TEST(ListingParser, SeparatorTestLooksAtTheFirstFiveCharacters) {
  EXPECT_TRUE(IsSeparatorLine("-----"));
  EXPECT_TRUE(IsSeparatorLine("-----x"));
  EXPECT_FALSE(IsSeparatorLine("----"));
  EXPECT_FALSE(IsSeparatorLine(" -----"));
}

}  // namespace
}  // namespace dex
