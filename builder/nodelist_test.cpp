/*
 * Feeds small nodelists, written as strings, to the nodelist reader and compares the boards, side
 * records, warnings and counts that come out with values worked out by hand. The reading tests
 * start with an empty Read, let ReadList fill it, then look at its records and at what was warned
 * of or counted as not for callers. Two more tests check the CRC against a slow bitwise one and
 * the recognition of a nodelist by its start. No test leaves anything behind for another.
 */
#include "builder/nodelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace dex {
namespace {

// Holds what one reading gives. Records, warnings and counts would add up over several lists, so a
// test takes a fresh Read for each list it checks.
struct Read {
  BoardList boards{true};
  ListReading reading;
};

// Gives the CRC of bytes added in one piece; the tests with pieces use Crc16 themselves.
uint16_t CrcOf(std::string_view bytes) {
  Crc16 crc;
  crc.Add(bytes);
  return crc.value();
}

// Reads text as if it were a file called NODELIST.003, which is why the expected warnings begin
// with that name and a line number counted from 1. The name must be set before the reader is made,
// since the reader is given it. Without crc nothing is compared with the first line, so most tests
// need no CRC in their text.
void ReadList(const std::string& text, Read& read, std::optional<uint16_t> crc = std::nullopt) {
  read.reading.shownPath = "NODELIST.003";
  read.reading.list = 2;
  LineReader reader(std::vector<char>(text.begin(), text.end()), read.reading.shownPath);
  ReadNodelist(reader, crc, read.boards, read.reading);
}

// Takes a record's field of whatever width and drops the padding on its right, so that expected
// values can be written without it. The result is a string of its own, not a view into the record.
std::string Trimmed(const auto& field) {
  return std::string(TrimRight(std::string_view(field.data(), field.size())));
}

// Sets zone 1 and net 1 for the lines after it, so that a following ",1,..." becomes 1:1/1. Its
// phone is unpublished and it has no ITN flag, so it adds no record but counts once as not for
// callers.
const std::string kZone = "Zone,1,North_America,Canada_and_USA,Joe_Zone,-Unpublished-,300,CM\r\n";

// Each case is one line read after kZone. A Host line's number becomes the net and its node is 0,
// hence 1:100/0. A bare ITN means port 23, and an ITN value of digits alone is a port, with the
// host taken from INA. The foreign number is cut to 14 characters, the length of "(760) 330-2600".
// An ITN after the U flag adds no service.
TEST(Nodelist, EachNodeGivesARecordAndItsSideEntry) {
  struct Case {
    const char* line;
    const char* phone;
    const char* name;
    const char* hours;
    const char* baud;
    std::vector<Service> services;
    const char* address;
  } cases[] = {
      {"Host,100,Desert_Net,Palm_Springs_CA,Ann_Host,1-760-330-2600,33600,CM,XA,HST,V34,V42B",
       "(760) 330-2600",
       "Desert Net - Ann Host",
       "Palm Springs CA - 24 hours",
       "24/96-USR V32 MNP",
       {},
       "1:100/0"},
      {",1,Telnet_Only,Helsinki,Bob,-Unpublished-,300,CM,IBN,ITN:bbs.example.net:2323,INA:x.ex",
       "Internet only",
       "Telnet Only - Bob",
       "Helsinki - 24 hours",
       "",
       {{ServiceProtocol::kTelnet, 2323, "bbs.example.net"}},
       "1:1/1"},
      {",2,Ina_Host,Town,Cy,Unpublished,300,INA:ina.example.org,ITN",
       "Internet only",
       "Ina Host - Cy",
       "Town",
       "",
       {{ServiceProtocol::kTelnet, 23, "ina.example.org"}},
       "1:1/2"},
      {",3,Port_Only,Town,Di,000-0-0,300,ITN:60023,INA:p.example.org",
       "Internet only",
       "Port Only - Di",
       "Town",
       "",
       {{ServiceProtocol::kTelnet, 60023, "p.example.org"}},
       "1:1/3"},
      {",4,name.example.com,Town,Ed,-Unpublished-,300,ITN",
       "Internet only",
       "name.example.com - Ed",
       "Town",
       "",
       {{ServiceProtocol::kTelnet, 23, "name.example.com"}},
       "1:1/4"},
      {"Hub,5,Both_Ways,Town,Flo,1-204-555-0105,9600,V32,V42B,ITN:both.example",
       "(204) 555-0105",
       "Both Ways - Flo",
       "Town",
       "12/24/96 V32 MNP",
       {{ServiceProtocol::kTelnet, 23, "both.example"}},
       "1:1/5"},
      {"Hold,6,Abroad,London,Gil,44-20-7946-0000,9600,H96",
       "44-20-7946-000",
       "Abroad - Gil",
       "London",
       "12/24/96-HAY",
       {},
       "1:1/6"},
      {",7,User_Flags,Town,Hal,-Unpublished-,300,ITN:u.example,U,ITN:not.this",
       "Internet only",
       "User Flags - Hal",
       "Town",
       "",
       {{ServiceProtocol::kTelnet, 23, "u.example"}},
       "1:1/7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Read read;
    ReadList(kZone + c.line + "\r\n", read);
    // The warning is streamed only when the check fails, that is when there is one, so front() is
    // never called on an empty list.
    EXPECT_TRUE(read.reading.warnings.empty()) << read.reading.warnings.front();
    // An ASSERT, since the lines below index record 0; a failure here ends the whole test, later
    // cases included.
    ASSERT_EQ(read.boards.records().size(), 1u);  // the zone's own node has no number
    const ListingRecord& r = read.boards.records()[0];
    EXPECT_EQ(Trimmed(r.phone), c.phone);
    EXPECT_EQ(Trimmed(r.bbsSysopName), c.name);
    EXPECT_EQ(Trimmed(r.hoursFeatures), c.hours);
    EXPECT_EQ(Trimmed(r.baudSupport), c.baud);
    SideRecord side;
    read.boards.FillSideRecord(0, side);
    EXPECT_EQ(side.services, c.services);
    EXPECT_EQ(side.sources, (std::vector<SideSource>{{2, 2, c.address}}));
  }
}

// Each of the 11 lines has one outcome: one good board, one comment that leaves no trace, five
// nodes counted as not for callers and four lines warned of. A skipped line is not counted as
// well. The line of 4 fields shows that an empty keyword counts as a field, and No_Host fails
// because it has no INA and its name is no host name.
TEST(Nodelist, NodesNotForCallersAreCountedAndBadLinesWarned) {
  const std::string text = kZone +                                                  // 1
                           ";S a comment\r\n"                                       // 2
                           ",1,Mail_Only,T,A,1-204-555-0001,9600,MO,V32\r\n"        // 3
                           "Down,2,Gone,T,B,1-204-555-0002,9600,V32\r\n"            // 4
                           "Pvt,3,Private,T,C,-Unpublished-,300,IBN,IFC\r\n"        // 5
                           ",4,No_Host,T,D,-Unpublished-,300,ITN\r\n"               // 6
                           ",5,Short,Fields\r\n"                                    // 7
                           "Boss,6,Point_Boss,T,E,1-204-555-0006,9600\r\n"          // 8
                           ",x7,Bad_Number,T,F,1-204-555-0007,9600\r\n"             // 9
                           ",8,Bad_Port,T,G,-Unpublished-,300,ITN:h.example:0\r\n"  // 10
                           ",9,Good,T,H,1-204-555-0009,2400\r\n";                   // 11
  Read read;
  ReadList(text, read);
  ASSERT_EQ(read.boards.records().size(), 1u);
  EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), "Good - H");
  EXPECT_EQ(Trimmed(read.boards.records()[0].baudSupport), "12/24");
  EXPECT_EQ(read.reading.notForCallers, 5);  // the zone, mail only, down, private, no host
  EXPECT_EQ(read.reading.warnings,
            (std::vector<std::string>{
                "NODELIST.003:7: a nodelist line of 4 fields, fewer than 7; skipped.",
                "NODELIST.003:8: the keyword \"Boss\" is none of a nodelist's; skipped.",
                "NODELIST.003:9: the node number \"x7\" is no number; skipped.",
                "NODELIST.003:10: the ITN flag of 1:1/8 names a port that is not one from 1 to "
                "65535; skipped."}));
}

// The address of each node follows the Zone, Region and Host lines before it, also when one
// names the zone or net an earlier one did.
TEST(Nodelist, EachAddressFollowsTheZoneAndNetBeforeIt) {
  // The Zone, Region and Host lines are unpublished, so five of the ten lines give boards. Before
  // any zone the address has no zone part: 0/1. Zone 3 also sets net 3, giving 3:3/2; Region 3
  // returns to that net after Host 65535, giving 3:3/4. Net 65535 comes back under zone 4 as
  // 4:65535/5, so a net must not keep its earlier zone.
  const std::string text =
      ",1,No_Zone,T,A,1-204-555-0001,2400\n"
      "Zone,3,Z,T,Z,-Unpublished-,300\n"
      ",2,In_Zone,T,B,1-204-555-0002,2400\n"
      "Host,65535,H,T,H,-Unpublished-,300\n"
      ",65535,Big,T,C,1-204-555-0003,2400\n"
      "Region,3,R,T,R,-Unpublished-,300\n"
      "Hub,4,In_Region,T,D,1-204-555-0004,2400\n"
      "Zone,4,Y,T,Y,-Unpublished-,300\n"
      "Host,65535,H,T,H,-Unpublished-,300\n"
      ",5,Again,T,E,1-204-555-0005,2400\n";
  Read read;
  ReadList(text, read);
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < read.boards.records().size(); ++i) {
    SideRecord side;
    read.boards.FillSideRecord(i, side);
    // at() throws if a board has no source, so the test fails there instead of reading past the
    // end.
    addresses.push_back(side.sources.at(0).entry);
  }
  EXPECT_EQ(addresses,
            (std::vector<std::string>{"0/1", "3:3/2", "3:65535/65535", "3:3/4", "4:65535/5"}));
}

// Underscores are blanks in every byte of the name and hours, the last ones too; a phone is
// unpublished by the word in any case, and not by a word like it.
TEST(Nodelist, UnderscoresAndUnpublishedPhonesAtTheEdges) {
  // The lengths are the full widths of the two fields, so the "x" and "y" after them fall outside
  // and the last underscore lands in the last byte.
  const std::string name(60, '_'), place(62, '_');
  Read blanks;
  ReadList(",1," + name + "x," + place + "y,S,1-204-555-0001,2400\n", blanks);
  ASSERT_EQ(blanks.boards.records().size(), 1u);
  // FieldView keeps the padding; Trimmed would turn a field of blanks into an empty string and
  // hide its length.
  EXPECT_EQ(std::string(FieldView(blanks.boards.records()[0].bbsSysopName)), std::string(60, ' '));
  EXPECT_EQ(std::string(FieldView(blanks.boards.records()[0].hoursFeatures)), std::string(62, ' '));

  // The word counts wherever it stands in the phone. The near misses lack its last letter, change
  // its last or first letter, or break it with an underscore, and those lines must still give a
  // board.
  const struct {
    const char* phone;
    bool unpublished;
  } phones[] = {{"-Unpublished-", true},
                {"UNPUBLISHED", true},
                {"x-uNpUbLiShEd", true},
                {"unpublishe-1-204-555-0001", false},
                {"Unpublishex-1-204-555-0001", false},
                {"1-204-555-0001 Unpublished", true},
                {"unpub_lished-1-204-555-0001", false},
                {"Vnpublished-1-204-555-0001", false}};
  for (const auto& p : phones) {
    SCOPED_TRACE(p.phone);
    Read read;
    ReadList(std::string(",1,N,T,S,") + p.phone + ",2400\n", read);
    EXPECT_EQ(read.boards.records().size(), p.unpublished ? 0u : 1u);
    // An unpublished phone without ITN is counted, not warned of.
    EXPECT_EQ(read.reading.notForCallers, p.unpublished ? 1 : 0);
  }
}

// Lines of many fields: the flags after the first sixteen fields are read too, and a line's
// fields are its own after a longer line.
TEST(Nodelist, ManyFlagsAndShortLinesAfterLongOnes) {
  // With the seven fixed fields and these 40 flags, the ITN flag is field 48. The XX flags are
  // unknown and must pass without a warning.
  std::string flags;
  for (int i = 0; i < 40; ++i)
    flags += ",XX" + std::to_string(i);
  const std::string text = ",1,Long,T,A,-Unpublished-,300" + flags + ",ITN:far.example:2323\n" +
                           ",2,Short,T,B\n" + ",3,Next,T,C,-Unpublished-,300,ITN:n.example\n";
  Read read;
  ReadList(text, read);
  ASSERT_EQ(read.boards.records().size(), 2u);
  SideRecord side;
  read.boards.FillSideRecord(0, side);
  EXPECT_EQ(side.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 2323, "far.example"}}));
  // The same side record is filled again, so what board 0 left in it must be replaced. Port 23
  // here shows that the 2323 of the long line did not carry over.
  read.boards.FillSideRecord(1, side);
  EXPECT_EQ(side.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 23, "n.example"}}));
  EXPECT_EQ(read.reading.warnings,
            (std::vector<std::string>{
                "NODELIST.003:2: a nodelist line of 5 fields, fewer than 7; skipped."}));
}

// A comma at every place of lines up to past three times sixteen bytes (which are searched
// sixteen at a time, the last ones from the sixteen that end the line) is found once.
TEST(Nodelist, EveryCommaIsFoundOnceWhereverItLies) {
  for (std::size_t length = 1; length <= 50; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string line(length, '9');
      line[at] = ',';
      // A second comma is mirrored from the line's end, so one line tests both ends. With length 5
      // and at 1 the line is "9,9,9", three fields; with at 2 both commas are the same one,
      // "99,99", two fields.
      line[length - 1 - at] = ',';
      const int fields = at == length - 1 - at ? 2 : 3;
      Read read;
      ReadList(line + "\n", read);
      // The warning states the number of fields, so a comma missed or found twice shows up as a
      // wrong count. Three fields at the most keep each line below the seven needed.
      ASSERT_EQ(
          read.reading.warnings,
          (std::vector<std::string>{"NODELIST.003:1: a nodelist line of " + std::to_string(fields) +
                                    " fields, fewer than 7; skipped."}))
          << line;
    }
  }
}

// Flag names in any case, with or without a value; a name longer than any flag's names none.
TEST(Nodelist, FlagsAreKnownInAnyCaseAndOnlyByTheirWholeName) {
  // ITNABCDEFG is not ITN, and INA alone gives no service, so node 2 is no board. An empty value
  // counts as none: "mo:" still means mail only, and "ITN:" takes its host from INA. A value on a
  // flag that needs none is ignored, so "CM:x" still gives 24 hours.
  const std::string text =
      ",1,A,T,S,-Unpublished-,300,itn:low.example\n"
      ",2,B,T,S,-Unpublished-,300,ITNABCDEFG:x.example,INA:y.example\n"
      ",3,C,T,S,1-204-555-0003,9600,mo:\n"
      ",4,D,T,S,1-204-555-0004,9600,cM\n"
      ",5,E,T,S,-Unpublished-,300,ITN:,INA:ina.example\n"
      ",6,F,T,S,1-204-555-0006,9600,CM:x,V32B:\n";
  Read read;
  ReadList(text, read);
  EXPECT_TRUE(read.reading.warnings.empty());
  EXPECT_EQ(read.reading.notForCallers, 2);  // 2 has no ITN flag, 3 is mail only
  ASSERT_EQ(read.boards.records().size(), 4u);
  std::vector<std::string> hours, services;
  for (std::size_t i = 0; i < read.boards.records().size(); ++i) {
    hours.push_back(Trimmed(read.boards.records()[i].hoursFeatures));
    SideRecord side;
    read.boards.FillSideRecord(i, side);
    // A board without a service is noted as an empty string, which keeps the list in step with the
    // records: nodes 1, 4, 5 and 6.
    services.push_back(side.services.empty() ? "" : side.services[0].host);
  }
  EXPECT_EQ(hours, (std::vector<std::string>{"T", "T - 24 hours", "T", "T - 24 hours"}));
  EXPECT_EQ(services, (std::vector<std::string>{"low.example", "", "ina.example", ""}));
  EXPECT_EQ(Trimmed(read.boards.records()[3].baudSupport), "12/24/96 V32");
}

// The CRC against the CRC a bit at a time, for every length up to past four passes of 64 bytes
// (from 128 bytes on they are folded, the rest taken a byte at a time) and for the bytes given in
// two pieces at every split.
TEST(Nodelist, TheCrcIsTheBitwiseOneAtEveryLengthAndSplit) {
  // The plain definition, as a reference: each byte goes into the high half, then eight shifts,
  // with 0x1021 mixed in whenever a set bit leaves the top. For the single byte 0x01, 0x0100
  // becomes 0x8000 after seven shifts, and the eighth gives 0x1021.
  auto bitwise = [](std::string_view bytes) {
    uint16_t crc = 0;
    for (char c : bytes) {
      crc ^= static_cast<uint16_t>(static_cast<unsigned char>(c) << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  std::string bytes;
  // A fixed seed gives the same bytes in each run, so a failing length can be repeated. The bytes
  // come from bits 16 to 23, as the low bits of such a generator repeat after short periods.
  uint32_t seed = 1990;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
  }
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string_view text = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(CrcOf(text), bitwise(text)) << length;
  }
  // The splits at 0 and 400 add an empty piece, which must leave the CRC as it was.
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    Crc16 crc;
    crc.Add(std::string_view(bytes).substr(0, split));
    crc.Add(std::string_view(bytes).substr(split));
    EXPECT_EQ(crc.value(), bitwise(bytes)) << split;
  }
}

TEST(Nodelist, TheCrcOfTheFirstLineIsChecked) {
  // The XMODEM CRC's check value.
  EXPECT_EQ(CrcOf("123456789"), 0x31C3);
  const std::string rest = "Zone,1,Z,Z,Z,1-204-555-0100,9600,CM\r\n";
  const std::string first = ";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : ";
  // Taken over the rest alone: the first line holds the number and so cannot be part of it.
  const uint16_t crc = CrcOf(rest);
  ASSERT_EQ(StatedNodelistCrc(first + std::to_string(crc)), crc);
  EXPECT_FALSE(StatedNodelistCrc(";A hand made list").has_value());

  Read good;
  ReadList(first + std::to_string(crc) + "\r\n" + rest, good, crc);
  EXPECT_TRUE(good.reading.warnings.empty());
  Read damaged;  // built all the same, with a warning
  // Flipping the lowest bit gives a stated number that surely differs and still fits 16 bits. The
  // CRC passed in remains that of the text, so the warning must name the two in the right order.
  ReadList(first + std::to_string(crc ^ 1) + "\r\n" + rest, damaged, crc);
  EXPECT_EQ(damaged.boards.records().size(), 1u);
  ASSERT_EQ(damaged.reading.warnings.size(), 1u);
  EXPECT_EQ(damaged.reading.warnings[0],
            "NODELIST.003:1: the nodelist's CRC is " + std::to_string(crc) + ", not the " +
                std::to_string(crc ^ 1) +
                " its first line states: it was changed after it was made; built all the same.");
}

// The refused starts each come close: a CSV heading has seven fields but no keyword of the list, a
// phone list has no commas, and a ";A" comment that names no nodelist is followed by plain text. A
// ";S" comment does not decide; the entry after it does.
TEST(Nodelist, IsToldFromOtherListsByItsStart) {
  EXPECT_TRUE(LooksLikeNodelist(";A FidoNet Nodelist for Friday -- Day number 3 : 1\r\n"));
  EXPECT_TRUE(LooksLikeNodelist(";S segment\r\nHost,100,N,L,S,-Unpublished-,300\r\n"));
  EXPECT_TRUE(LooksLikeNodelist(",1,N,L,S,-Unpublished-,300,CM\r\n"));
  EXPECT_FALSE(LooksLikeNodelist("bbsName, bbsSysop, a, b, c, d, e\n"));
  EXPECT_FALSE(LooksLikeNodelist("(201) 555-0101   A PCBoard\r\n"));
  EXPECT_FALSE(LooksLikeNodelist(";A comment of another list\r\nplain text\r\n"));
}

}  // namespace
}  // namespace dex
