/*
 * Runs CSV text through the reader and the splitter and compares what comes out: records, side
 * entries, warnings and counts. Most tests build a list in memory, pass it to ReadCsv and look at
 * the boards and the reading it filled. The splitter is also called directly, once on a line
 * written by hand and then on thousands of random lines, where a plain byte-by-byte splitter gives
 * the expected fields. The last tests aim at the shortcuts for printable fields and for places
 * that need no change.
 */
#include "builder/guide_csv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace dex {
namespace {

const std::string kHeader =
    "bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, location, Modem, "
    "software\n";

// What one list is read into. Records, warnings and counts add up over a reading, so each list
// gets a fresh one.
struct Read {
  BoardList boards{true};
  ListReading reading;
};

void ReadCsv(const std::string& text, Read& read, bool utf8 = true) {
  // Both settings must be in place before ReadGuideCsv runs: its converters are made from utf8,
  // and its warnings and errors begin with shownPath.
  read.reading.shownPath = "BBSLIST.CSV";
  read.reading.utf8 = utf8;
  LineReader reader(std::vector<char>(text.begin(), text.end()), read.reading.shownPath);
  ReadGuideCsv(reader, read.boards, read.reading);
}

// Takes any field with data() and size(), and drops the blanks on its right so that expected
// values can be written without padding. Blanks on the left would still show.
std::string Trimmed(const auto& field) {
  return std::string(TrimRight(std::string_view(field.data(), field.size())));
}

// Each case is a single board line. In the Zurich one the port column is empty, so
// "zurich.example.ch:2424" is split at its only colon into host and port 2424. The long name and
// its sysop are kept to 60 characters: 45 of name, 3 of " - " and 12 of "Sysop Of The".
TEST(GuideCsv, EachLineGivesARecordAndItsSideEntry) {
  struct Case {
    const char* line;
    const char* phone;
    const char* name;
    const char* hours;
    const char* baud;
    std::vector<Service> services;
    // Empty for a board with one number or none; with two, the record holds the first and this
    // text holds both.
    const char* phoneText;
  } cases[] = {
      {"Acid BBS, Zed, NEW, acid.org, , , http://acid.org, \"Helsinki, , Finland\", , Enigma 1/2",
       "Internet only",
       "Acid BBS - Zed",
       "Helsinki, Finland - Enigma 1/2",
       "",
       {{ServiceProtocol::kTelnet, 23, "acid.org"}},
       ""},
      {"SSH Too, Ann, , bbs.example.net , 2323, 22, , , , Mystic",
       "Internet only",
       "SSH Too - Ann",
       "Mystic",
       "",
       {{ServiceProtocol::kTelnet, 2323, "bbs.example.net"},
        {ServiceProtocol::kSsh, 22, "bbs.example.net"}},
       ""},
      {"Desert Dial, Bob, , desert.example.com, , , , \"Palm Springs, CA, USA\", "
       "760-330-2600 (AMISXE/AMISXE), AmiExpress",
       "(760) 330-2600",
       "Desert Dial - Bob",
       "Palm Springs, CA, USA - AmiExpress",
       "",
       {{ServiceProtocol::kTelnet, 23, "desert.example.com"}},
       ""},
      {"Brasil, Caio, , , , , , Florianopolis, +554831984696 V.34, Synchronet",
       "+554831984696",
       "Brasil - Caio",
       "Florianopolis - Synchronet",
       "12/24/96 V32",
       {},
       ""},
      {"Two Lines, Dee, , , , , , , 503-555-1212 / 503-555-1213 USR HST, PCBoard",
       "(503) 555-1212",
       "Two Lines - Dee",
       "PCBoard",
       "12/24/96-USR",
       {},
       "503-555-1212 / 503-555-1213"},
      {"Z\xC3\xBCrich \xE2\x80\x9CNode\xE2\x80\x9D, , , zurich.example.ch:2424, , , , "
       "Z\xC3\xBCrich, , ",
       "Internet only",
       "Z\x81rich \"Node\"",
       "Z\x81rich",
       "",
       {{ServiceProtocol::kTelnet, 2424, "zurich.example.ch"}},
       ""},
      {"\"Quoted \"\"Name\"\", Inc\", Q, , q.example, , , , , , ",
       "Internet only",
       "Quoted \"Name\", Inc - Q",
       "",
       "",
       {{ServiceProtocol::kTelnet, 23, "q.example"}},
       ""},
      {"\"A name of forty-six characters, exactly so ok\", Sysop Of The Long Board Name, , "
       "long.example, , , , , , ",
       "Internet only",
       "A name of forty-six characters, exactly so ok - Sysop Of The",
       "",
       "",
       {{ServiceProtocol::kTelnet, 23, "long.example"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Read read;
    ReadCsv(kHeader + c.line + "\n", read);
    // front() is evaluated only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(read.reading.warnings.empty()) << read.reading.warnings.front();
    // An ASSERT leaves the test here, before records()[0] could be read from an empty list.
    ASSERT_EQ(read.boards.records().size(), 1u);
    const ListingRecord& r = read.boards.records()[0];
    EXPECT_EQ(Trimmed(r.phone), c.phone);
    EXPECT_EQ(Trimmed(r.bbsSysopName), c.name);
    EXPECT_EQ(Trimmed(r.hoursFeatures), c.hours);
    EXPECT_EQ(Trimmed(r.baudSupport), c.baud);
    SideRecord side;
    read.boards.FillSideRecord(0, side);
    EXPECT_EQ(side.services, c.services);
    EXPECT_EQ(side.phoneText, c.phoneText);
    ASSERT_EQ(side.sources.size(), 1u);
    EXPECT_EQ(side.sources[0], (SideSource{0, 2, ""}));  // the CSV line
  }
}

TEST(GuideCsv, BadLinesAreSkippedWithTheirWarningsAndTheRestIsBuilt) {
  const std::string text = kHeader +
                           "Good One, A, , good.example, , , , , , \n"  // 2
                           "\"Open, quote, x.example, , , , , , \n"     // 3
                           ", Nobody, , noname.example, , , , , , \n"   // 4
                           "Long, B, , " +
                           std::string(256, 'h') +
                           ", , , , , , \n"                                            // 5
                           "Port, C, , p.example, 70000, , , , , \n"                   // 6
                           "Ssh, D, , s.example, , 0, , , , \n"                        // 7
                           "Extra, E, , e.example, , , , Town, State, Country, , x\n"  // 8
                           "Unreachable, F, , , , , , Nowhere, , \n"                   // 9
                           "\n"                                                        // 10
                           "Good Two, G, , two.example, , , , , , \n";                 // 11
  Read read;
  ReadCsv(text, read);
  ASSERT_EQ(read.boards.records().size(), 2u);
  EXPECT_EQ(Trimmed(read.boards.records()[1].bbsSysopName), "Good Two - G");
  EXPECT_EQ(read.reading.warnings,
            (std::vector<std::string>{
                "BBSLIST.CSV:3: the line ends inside a quoted field (an open quote); skipped.",
                "BBSLIST.CSV:4: an entry with no name (bbsName); skipped.",
                "BBSLIST.CSV:5: an address longer than 255 characters in TelnetAddress; skipped.",
                "BBSLIST.CSV:6: the bbsPort \"70000\" is not a port from 1 to 65535; skipped.",
                "BBSLIST.CSV:7: the sshPort \"0\" is not a port from 1 to 65535; skipped.",
                "BBSLIST.CSV:8: 12 fields where the header names 10 (a comma outside quotes?); "
                "skipped."}));
  EXPECT_EQ(read.reading.notForCallers, 1);
  EXPECT_EQ(read.reading.entries, 9);
}

// The byte order mark must come off before the names are compared, or TelnetAddress would not
// match. Columns the header lacks read as empty, so this board has no sysop and its name stands
// alone.
TEST(GuideCsv, ColumnsAreFoundByTheirNamesAndAHeaderWithoutNamesIsRefused) {
  Read read;
  ReadCsv("\xEF\xBB\xBFTelnetAddress,BBSNAME\r\nhost.example,Swapped\r\n", read);
  ASSERT_EQ(read.boards.records().size(), 1u);
  EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), "Swapped");
  Read none;
  EXPECT_THROW(ReadCsv("name,address\nx,y\n", none), Error);
}

// The byte 0x81 is outside printable ASCII, so the name still goes through the converter, which
// must leave it alone when utf8 is false.
TEST(GuideCsv, ACp437ListKeepsItsBytes) {
  Read read;
  ReadCsv(kHeader + "Z\x81rich, , , z.example, , , , , , \n", read, /*utf8=*/false);
  EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), "Z\x81rich");
}

TEST(GuideCsv, SplitsFieldsAsTheGuideQuotesThem) {
  std::vector<std::string_view> fields;
  std::string unquoted;
  ASSERT_TRUE(SplitCsvLine("a, \"b, c\" ,\"d\"\"e\", ,f ,\"g\"h", fields, unquoted));
  // Copied into strings because the views point into the line or into unquoted, which the next
  // call clears.
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()),
            (std::vector<std::string>{"a", "b, c", "d\"e", "", "f", "gh"}));
  EXPECT_FALSE(SplitCsvLine("a, \"b, c", fields, unquoted));
  EXPECT_TRUE(IsGuideCsvHeader(kHeader.substr(0, kHeader.size() - 1)));
  EXPECT_FALSE(IsGuideCsvHeader("(201) 555-0101   A PCBoard"));
}

// The fields as the guide quotes them, one byte at a time: what the splitter must give.
bool SplitByBytes(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    std::string field;
    std::size_t comma;
    // Only a quote that comes first after the blanks opens a quoted field; a later one, as in a"b,
    // is an ordinary byte.
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at == line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          break;
        }
      }
      // Here at stands on the closing quote. What follows it up to the comma is trimmed and joined
      // on, so "g"h gives gh.
      comma = line.find(',', at + 1);
      field += TrimBlanksAndTabs(line.substr(
          at + 1, comma == std::string_view::npos ? std::string_view::npos : comma - at - 1));
    } else {
      comma = line.find(',', at);
      field =
          line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    }
    // Blanks just inside the quotes go too. After a trailing comma at equals the line's size,
    // which gives one last empty field.
    fields.emplace_back(TrimBlanksAndTabs(field));
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

TEST(GuideCsv, SplitsEveryLineAsByteByByte) {
  // Lines of every length around the sixteen- and 64-byte steps of the splitter's masks, and
  // past the longest it masks, of the bytes that matter to it.
  std::mt19937 random(1990);
  // Commas and quotes are listed twice so that they come up more often; the last two bytes are not
  // printable ASCII. The fixed seed gives the same lines on every run.
  const char kBytes[] = {'a', 'b', ' ', '\t', ',', ',', '"', '"', '\xC3', '\x01'};
  std::vector<std::string_view> fields;
  std::string unquoted;
  std::vector<std::string> expected;
  for (int round = 0; round < 6000; ++round) {
    // The first half covers lengths 0 to 299 ten times each, the second half 1000 to 1059, on both
    // sides of the 1,024 bytes the masks hold.
    const std::size_t size = round < 3000 ? round % 300 : 1000 + round % 60;
    std::string line;
    for (std::size_t i = 0; i < size; ++i)
      line += kBytes[random() % sizeof kBytes];
    const bool closed = SplitByBytes(line, expected);
    // The same fields and unquoted serve every round, so anything left over from an earlier line
    // would show up here. The fields are compared only when the line closes its quotes.
    ASSERT_EQ(SplitCsvLine(line, fields, unquoted), closed) << line;
    if (closed) {
      ASSERT_EQ(std::vector<std::string>(fields.begin(), fields.end()), expected) << line;
    }
  }
}

TEST(GuideCsv, FieldsOutsidePrintableAsciiAreConvertedWhereverTheyLie) {
  // The place and software each come after a name of every length, so that their bytes fall on
  // every position of the masks' words.
  std::string list = kHeader;
  for (int pad = 0; pad < 140; ++pad) {
    // Each added x moves the later fields along, and 140 steps go round a 64-byte word more than
    // twice. The literal is broken after \x01 because the f of "ft" would otherwise be read as
    // part of the hex escape.
    list += "N" + std::string(pad, 'x') + ", S, , h" + std::to_string(pad) +
            ".example, , , , \"Z\xC3\xBCrich, CH\", , So\x01"
            "ft\n";
  }
  Read read;
  ReadCsv(list, read);
  ASSERT_EQ(read.boards.records().size(), 140u);
  // A field wrongly marked printable would skip the converter and keep its raw bytes, so the ü and
  // the ? show that both fields were converted.
  for (const ListingRecord& record : read.boards.records())
    EXPECT_EQ(Trimmed(record.hoursFeatures), "Z\x81rich, CH - So?ft");
}

// "Oslo,  NO" keeps its two blanks because a place with no empty part is not rewritten, while the
// blank before the comma in "Oslo ,NO" causes a rejoin with ", ". A place of commas and blanks
// alone comes out empty, leaving just the software.
TEST(GuideCsv, PlacesKeepOnlyThePartsThatSaySomething) {
  const struct {
    const char* place;
    const char* hours;
  } cases[] = {
      {"Oslo, NO", "Oslo, NO - S"},
      {"Oslo,  NO", "Oslo,  NO - S"},
      {"Oslo,NO", "Oslo,NO - S"},
      {"Oslo ,NO", "Oslo, NO - S"},
      {",Oslo", "Oslo - S"},
      {"Oslo,", "Oslo - S"},
      {"Oslo, , NO", "Oslo, NO - S"},
      {"Oslo,,NO", "Oslo, NO - S"},
      {"Oslo, ", "Oslo - S"},
      {" , ", "S"},
      {"a,b,c d, e", "a,b,c d, e - S"},
      {"a, b ,c", "a, b, c - S"},
  };
  for (const auto& c : cases) {
    Read read;
    // The place is quoted so that its commas stay inside one field.
    ReadCsv(kHeader + "N, , , h.example, , , , \"" + c.place + "\", , S\n", read);
    ASSERT_EQ(read.boards.records().size(), 1u) << c.place;
    EXPECT_EQ(Trimmed(read.boards.records()[0].hoursFeatures), c.hours) << c.place;
  }
}

}  // namespace
}  // namespace dex
