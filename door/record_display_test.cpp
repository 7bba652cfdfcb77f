#include <string>

#include <gtest/gtest.h>

#include "door/record_display.h"
#include "kit/session.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {
namespace {

class RecordDisplayTest : public DoorTest {
 protected:
  ListingRecord record;  // the record shown
};

// The record display as this session's caller receives it.
std::string Display(bool colour, const std::string& name, const std::string& hours,
                    const std::string& speeds, const std::string& phone14) {
  // phone14 must be given with its padding to 14 characters, because the display trims the other
  // fields but not the phone.
  std::string shown = screens::RecordDisplay(name, hours, speeds, phone14);
  return colour ? shown : screens::Plain(shown);
}

TEST_F(RecordDisplayTest, FiveLinesWithColourByteForByte) {
  record = MakeRecord("(201)555-0101", "FIRST BOARD / ALICE", "24 HRS  FILES", "12/24/96-HAY");
  ShowListingRecord(io, record);
  EXPECT_EQ(TakeReceived(), Display(true, "FIRST BOARD / ALICE", "24 HRS  FILES",
                                    "1200 2400 9600 (Hayes V-Series)  ", "(201)555-0101 "));
}

TEST_F(RecordDisplayTest, WithoutColourNoEscapeBytes) {
  DoorSession.graphics = 0;
  record = MakeRecord("(212)555-0202", "SECOND", "NIGHTS", "3/12/24");
  ShowListingRecord(io, record);
  EXPECT_EQ(TakeReceived(),
            Display(false, "SECOND", "NIGHTS", "300 1200 2400  ", "(212)555-0202 "));
}

TEST_F(RecordDisplayTest, SpeedCodesTable) {
  DoorSession.graphics = 0;
  struct Case {
    const char* codes;
    const char* shown;
  };
  const Case cases[] = {
      {"12/24/96-HAY", "1200 2400 9600 (Hayes V-Series)  "},
      {"3/12/24", "300 1200 2400  "},
      {"24 MNP", "2400MNP  "},
      {"96", " 9600 (Unknown Brand)  "},      // characters 2-4 are no brand key
      {"96-XYZ", " 9600 (Unknown Brand)  "},  // key not in the table
      {"12/24-USR", "1200 2400  "},           // a brand without 96 shows no brand
      {"", "  "},                             // the single blank and the final blank
      {"24/96-USR", "2400 9600 (U.S. Robotics)  "},
      {"96-MIC", " 9600 (Microcom AX9624c)  "},
      {"96-EVI", " 9600 (EVI/Fastcomm 2496)  "},
      {"12/24/96-TEL", "1200 2400 9600 (Telebit/Trailblazer/VenTel)  "},
      {"24/96/32", "2400 9600 (Unknown Brand) v.32  "},
      {"24/96-US", "2400 9600 (Unknown Brand)  "},  // the key ends with the codes
      {"96-", " 9600 (Unknown Brand)  "},
      {"9HAY96", " 9600 (Hayes V-Series)  "},  // no hyphen: characters 2-4
      {"24MNP/96-HAY/32", "2400MNP 9600 (Hayes V-Series) v.32  "},
      {"mnp 96-hay", " 9600 (Unknown Brand)  "},  // tests are case-sensitive
  };
  for (const auto& c : cases) {
    record = MakeRecord("(201)555-0101", "N", "H", c.codes);
    ShowListingRecord(io, record);
    std::string received = TakeReceived();
    std::string line = "  Baud Support: " + std::string(c.shown) + "\r\n";
    EXPECT_NE(received.find("\r\n" + line), std::string::npos)
        << "codes \"" << c.codes << "\" gave:\n"
        << received;
  }
}

TEST_F(RecordDisplayTest, BlankFieldsPrintOnlyTheirLabels) {
  DoorSession.graphics = 0;
  record = MakeRecord("1-800", "", "", "");
  ShowListingRecord(io, record);
  EXPECT_EQ(TakeReceived(), Display(false, "", "", "  ", "1-800         "));
}

TEST_F(RecordDisplayTest, PhoneLineEndsAtColumn30OnBothScreens) {
  DoorSession.graphics = 0;
  record = MakeRecord("555-1212", "N", "H", "24");
  ShowListingRecord(io, record);
  std::string received = TakeReceived();
  std::size_t at = received.find("         Phone: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(received.substr(at), "         Phone: 555-1212      \r\n");
  // Locally the phone stands on the row before the cursor's, in columns 16 to 29.
  int row = screen().cursorRow() - 1;
  EXPECT_EQ(screen().RowText(row), "         Phone: 555-1212");
}

TEST_F(RecordDisplayTest, LeavesAsOneWriteAndCountsEachLineBreak) {
  record = MakeRecord("(201)555-0101", "N", "H", "24");
  DoorSession.pageLength = 23;
  DoorSession.lineCount = 20;
  std::size_t writes = platform().line->writeSizes.size();
  ShowListingRecord(io, record);
  EXPECT_EQ(platform().line->writeSizes.size(), writes + 1);
  // Five line breaks: the page count passed 23 after the third and started over.
  EXPECT_EQ(DoorSession.lineCount, 2);
}

// A board's text may hold any byte: a name with ESC, a BEL and an OSC 52 clipboard write must not
// act on the caller's terminal. A CP437 caller gets "?" for each control byte, a UTF-8 caller
// the glyph the PC shows for it; the local screen keeps the glyphs in its cells and moves nothing.
TEST_F(RecordDisplayTest, ControlBytesInABoardsTextReachNoTerminalAsControls) {
  DoorSession.graphics = 0;
  const std::string name = "EVIL\x1b]52;c;aGk=\x07 BOARD";
  const std::string hours = "24\x1b[2J HRS\x7f";
  record = MakeRecord("(201)555\x1b[H01", name, hours, "24");
  ShowListingRecord(io, record);
  EXPECT_EQ(TakeReceived(),
            Display(false, "EVIL?]52;c;aGk=? BOARD", "24?[2J HRS?", "2400  ", "(201)555?[H01 "));
  EXPECT_EQ(Row(1), "BBS/Sysop Name: " + name);  // the cells hold the bytes: their glyphs
  EXPECT_EQ(Row(2), "Hours/Features: " + hours);

  // A UTF-8 caller: the same glyphs as the sysop's screen, and the colours as ever.
  DoorSession.graphics = 1;
  platform().line->charset = CallerCharset::kUtf8;
  line().ComOpen(0, 2400, 0, 0);
  ShowListingRecord(io, record);
  const std::string got = TakeReceived();
  EXPECT_NE(
      got.find("BBS/Sysop Name: \x1b[0;1;36mEVIL\xe2\x86\x90]52;c;aGk=\xe2\x80\xa2 BOARD\r\n"),
      std::string::npos)
      << got;
  EXPECT_NE(got.find("24\xe2\x86\x90[2J HRS\xe2\x8c\x82\r\n"), std::string::npos) << got;
  // No byte of the texts is a control: only the door's own ESC [ ... m and CR LF are.
  std::string rest = got;
  for (const char* own : {"\x1b[0;1;37m", "\x1b[0;1;35m", "\x1b[0;1;36m", "\r\n"}) {
    for (std::size_t at; (at = rest.find(own)) != std::string::npos;)
      rest.erase(at, std::string(own).size());
  }
  for (unsigned char c : rest)
    EXPECT_FALSE(c < 32 || c == 127) << static_cast<int>(c);
}

// A board with internet services gets one line more, its addresses as a caller types them into a
// client, in the colours of the others, cut at 79 columns; it is a page-stop point like them.
TEST_F(RecordDisplayTest, ABoardWithServicesGetsItsAddressLine) {
  record =
      MakeRecord("Internet only", "ACID BBS - THE SYSOP", "Helsinki, Finland - Enigma 1/2", "");
  const std::vector<Service> two = {{ServiceProtocol::kTelnet, 2323, "bbs.acid.org"},
                                    {ServiceProtocol::kSsh, 22, "bbs.acid.org"}};
  DoorSession.pageLength = 23;
  DoorSession.lineCount = 10;
  std::size_t writes = platform().line->writeSizes.size();
  ShowListingRecord(io, record, two);
  using namespace screens;
  EXPECT_EQ(TakeReceived(), Display(true, "ACID BBS - THE SYSOP", "Helsinki, Finland - Enigma 1/2",
                                    "  ", "Internet only ") +
                                kBrightMagenta + "      Internet: " + kBrightCyan +
                                "telnet bbs.acid.org 2323, ssh bbs.acid.org 22\r\n");
  EXPECT_EQ(platform().line->writeSizes.size(), writes + 1);  // still one write
  EXPECT_EQ(DoorSession.lineCount, 16);                       // six line breaks counted

  const std::vector<Service> many(5, Service{ServiceProtocol::kTelnet, 23, "a.long.host.example"});
  const std::string text = ServicesText(many);
  EXPECT_EQ(text.size(), 63u);  // 16 columns of label, 79 in all
  EXPECT_EQ(text.substr(0, 29), "telnet a.long.host.example 23");
  DoorSession.graphics = 0;
  ShowListingRecord(io, record, many);
  EXPECT_NE(TakeReceived().find("      Internet: " + text + "\r\n"), std::string::npos);
  EXPECT_EQ(Row(screen().cursorRow() - 1), "      Internet: " + text);
}

}  // namespace
}  // namespace dex::testing
