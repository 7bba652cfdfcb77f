/*
 * Feeds small SyncTERM directories to ReadSynctermList and compares the resulting records,
 * services, sources, counters and exact warning texts with expected ones. ReadSyncterm does the
 * reading from memory into a fresh Read, and the tests then look at the two objects it fills. Most
 * tests walk a table of cases and name the case with SCOPED_TRACE, so a failure shows which input
 * caused it. One test reads the same list from memory and from a file and wants equal results. The
 * last one checks how a list is recognised by its start, and which name endings are dropped for
 * merging.
 */
#include "builder/syncterm_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "builder/board_fields.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

// Holds what one read fills in. Warnings and counters add up in `reading`, and boards with the
// same merge name can join in `boards`, so a second read needs a Read of its own.
struct Read {
  BoardList boards{true};
  ListReading reading;
};

// Sets what must be known before reading starts: the name put before warnings, how texts are
// decoded, and list number 1, which comes back as the first value of a SideSource.
void ReadSyncterm(const std::string& text, Read& read, bool utf8 = false) {
  read.reading.shownPath = "SYNCTERM.LST";
  read.reading.utf8 = utf8;
  read.reading.list = 1;
  LineReader reader(std::vector<char>(text.begin(), text.end()), read.reading.shownPath);
  ReadSynctermList(reader, read.boards, read.reading);
}

// Everything a read gives: the records, the side records and the warnings.
std::string Everything(const Read& read) {
  std::string all;
  SideRecord side;
  for (std::size_t i = 0; i < read.boards.records().size(); ++i) {
    all += std::string(read.boards.records()[i].phone.data(), sizeof(ListingRecord));
    read.boards.FillSideRecord(i, side);
    AppendSideRecord(side, all);
  }
  // The line end keeps neighbouring warnings apart, so two short ones cannot compare equal to one
  // long one.
  for (const std::string& w : read.reading.warnings)
    all += w + "\n";
  return all;
}

// Record fields have a fixed width and are padded on the right, so the padding is dropped before
// comparing with a plain literal. The `auto` parameter lets fields of different widths share this.
std::string Trimmed(const auto& field) {
  return std::string(TrimRight(std::string_view(field.data(), field.size())));
}

// Covers the four callable types. Telnet and SSH get their default ports 23 and 22, RLogin shows a
// given Port (1513) replacing its 513, and Modem turns the number in Address into the phone field
// and adds no service.
TEST(SynctermList, EachSectionGivesARecordAndItsSideEntry) {
  struct Case {
    std::string section;
    const char* phone;
    const char* name;
    const char* hours;
    std::vector<Service> services;
  } cases[] = {
      {"[Acid BBS]\n\tAddress        =acid.org \nConnectionType = telnet\n",
       "Internet only",
       "Acid BBS",
       "",
       {{ServiceProtocol::kTelnet, 23, "acid.org"}}},
      {"[Secure]\nAddress=s.example\nConnectionType=SSH\nComment=Try the games\n",
       "Internet only",
       "Secure",
       "Try the games",
       {{ServiceProtocol::kSsh, 22, "s.example"}}},
      {"[Old Way]\nAddress=r.example\nConnectionType=RLogin\nPort=1513\n",
       "Internet only",
       "Old Way",
       "",
       {{ServiceProtocol::kRlogin, 1513, "r.example"}}},
      {"[By Modem]\nAddress=1-760-330-2600\nConnectionType=Modem\n",
       "(760) 330-2600",
       "By Modem",
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Read read;
    ReadSyncterm("; SyncTERM dialing directory\r\n" + c.section, read);
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(read.reading.warnings.empty()) << read.reading.warnings.front();
    // An assertion that ends the test, because the lines below index record 0 and would read past
    // an empty vector.
    ASSERT_EQ(read.boards.records().size(), 1u);
    const ListingRecord& r = read.boards.records()[0];
    EXPECT_EQ(Trimmed(r.phone), c.phone);
    EXPECT_EQ(Trimmed(r.bbsSysopName), c.name);
    EXPECT_EQ(Trimmed(r.hoursFeatures), c.hours);
    // ReadSynctermList puts nothing into baudSupport, so it has to read as blank for modem entries
    // too.
    EXPECT_EQ(Trimmed(r.baudSupport), "");
    SideRecord side;
    read.boards.FillSideRecord(0, side);
    EXPECT_EQ(side.services, c.services);
    ASSERT_EQ(side.sources.size(), 1u);
    EXPECT_EQ(side.sources[0], (SideSource{1, 2, c.name}));  // the section, named
  }
}

TEST(SynctermList, TheQuirksOfRealDirectories) {
  // The numbers beside the lines are the list's line numbers, which the sources and warnings below
  // must quote.
  const std::string text =
      "Defaults=yes\n"           // 1: before the first section: not a board
      "ConnectionType=Telnet\n"  // 2
      "[Acid BBS]\n"             // 3
      "Address=acid.org\n"
      "ConnectionType=Telnet\n"
      "   ; a comment, indented\n"
      "[Acid BBS (SSH)]\n"  // 7: the same board over SSH
      "Address=ACID.org\n"
      "ConnectionType=SSH\n"
      "[ACID bbs]\n"  // 10: a second section of that name
      "Address=elsewhere.example\n"
      "ConnectionType=Telnet\n"
      "[No Type]\n"  // 13: not callable
      "Address=n.example\n"
      "[Raw One]\n"  // 15
      "Address=raw.example\n"
      "ConnectionType=Raw\n"
      "[Bad Port]\n"  // 18
      "Address=b.example\n"
      "ConnectionType=Telnet\n"
      "Port=99999\n"
      "[No Address]\n"  // 22
      "ConnectionType=SSH\n"
      "[]\n"  // 24
      "Address=x.example\n"
      "ConnectionType=Telnet\n"
      "!include more.lst\n"  // 27
      "[Last]\n"             // 28
      "Address=last.example\n"
      "ConnectionType=telnet\n"
      "!eof\n"  // 31
      "[After The End]\n"
      "Address=after.example\n"
      "ConnectionType=Telnet\n";
  Read read;
  ReadSyncterm(text, read);
  // Sections 3, 7 and 28 are accepted, but 7 joins 3, which leaves two records. [Last] counts
  // although "!eof" follows it directly: leaving the read loop still finishes the open section,
  // and nothing after that line is read.
  ASSERT_EQ(read.boards.records().size(), 2u);
  EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), "Acid BBS");
  EXPECT_EQ(Trimmed(read.boards.records()[1].bbsSysopName), "Last");
  SideRecord acid;
  read.boards.FillSideRecord(0, acid);
  EXPECT_EQ(acid.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 23, "acid.org"},
                                                 {ServiceProtocol::kSsh, 22, "ACID.org"}}));
  EXPECT_EQ(acid.sources, (std::vector<SideSource>{{1, 3, "Acid BBS"}, {1, 7, "Acid BBS (SSH)"}}));
  EXPECT_EQ(read.reading.merged, 1);
  // [No Type] and [Raw One] are counted here and give no warning, because the type is looked at
  // before the address and port.
  EXPECT_EQ(read.reading.notForCallers, 2);
  EXPECT_EQ(read.reading.warnings,
            (std::vector<std::string>{
                "SYNCTERM.LST:10: a second section [ACID bbs]; the first of that name is kept, "
                "this one skipped.",
                "SYNCTERM.LST:18: the Port of the entry [Bad Port] is not a port from 1 to 65535; "
                "skipped.",
                "SYNCTERM.LST:22: the entry [No Address] has no Address; skipped.",
                // A section is told when it ends: the directive inside it comes first.
                "SYNCTERM.LST:27: the directive !INCLUDE is not followed by dexbuild; ignored.",
                "SYNCTERM.LST:24: a section without a name; skipped."}));
}

// A second section is told at its own line, before anything its lines warn about, and also
// when the list ends at it.
TEST(SynctermList, ASecondSectionIsToldBeforeTheWarningsOfItsLines) {
  const std::string text =
      "[A]\nAddress=a.example\nConnectionType=Telnet\n"
      "[a]\n"         // 4
      "no equals\n"   // 5
      "!include x\n"  // 6
      "[B]\nAddress=b.example\nConnectionType=Telnet\n"
      "[b]\n"  // 10
      "!eof\n"
      "[b]\n";
  Read read;
  ReadSyncterm(text, read);
  EXPECT_EQ(read.boards.records().size(), 2u);
  const std::string second = "; the first of that name is kept, this one skipped.";
  EXPECT_EQ(read.reading.warnings,
            (std::vector<std::string>{
                "SYNCTERM.LST:4: a second section [a]" + second,
                "SYNCTERM.LST:5: a line that is no section, no key=value and no comment; ignored.",
                "SYNCTERM.LST:6: the directive !INCLUDE is not followed by dexbuild; ignored.",
                "SYNCTERM.LST:10: a second section [b]" + second}));
  Read last;
  // The second section is the last line and has no line end. [A] itself has no type, so it is
  // counted as not for callers and adds no warning of its own.
  ReadSyncterm("[A]\n[a]", last);
  EXPECT_EQ(last.reading.warnings,
            (std::vector<std::string>{"SYNCTERM.LST:2: a second section [a]" + second}));
}

TEST(SynctermList, APersonsSecretsGoNowhere) {
  // The values that must not leak carry the word "secret", so one search finds any of them. That
  // includes the bad Port, whose warning must name the entry without quoting the value.
  const std::string text =
      "[Mine]\nAddress=m.example\nConnectionType=SSH\nUserName=sysop-secret-name\n"
      "Password=hunter2-secret\nSystemPassword=sys-secret\nComment=ok\n"
      "[Broken]\nPassword=only-secret\nPort=not-a-port-secret\nAddress=b.example\n"
      "ConnectionType=Telnet\n";
  Read read;
  ReadSyncterm(text, read);
  std::string everything;
  for (const ListingRecord& r : read.boards.records())
    everything += std::string(r.bbsSysopName.data(), sizeof r);
  SideRecord side;
  for (std::size_t i = 0; i < read.boards.records().size(); ++i) {
    read.boards.FillSideRecord(i, side);
    std::string bytes;
    AppendSideRecord(side, bytes);
    everything += bytes;
  }
  for (const std::string& w : read.reading.warnings)
    everything += w;
  ASSERT_FALSE(read.reading.warnings.empty());  // the bad port is told, its value is not
  EXPECT_EQ(everything.find("secret"), std::string::npos) << everything;
  // Searched for separately, so that a password cut short before its "-secret" part would still be
  // found.
  EXPECT_EQ(everything.find("hunter2"), std::string::npos);
}

// A key counts only when '=' follows it, blanks aside. "Address X=" matches the word but then
// meets 'X', so it is an unknown key and passes silently; "Po" has no '=' and is warned about. A
// later value replaces an earlier one even when empty: "Port=2222" then "Port=" goes back to SSH's
// 22, and an empty ConnectionType leaves the entry without a type.
TEST(SynctermList, AKeyIsTheWholeWordBeforeTheEqualsAndItsLastValueCounts) {
  struct Case {
    std::string section;
    std::vector<Service> services;  // none: no board
    const char* name;
    const char* hours;
    const char* warning;  // after "SYNCTERM.LST:1: "
  } cases[] = {
      {"[A]\nADDRESS\t =a.example\nconnectiontype= TELNET \n",
       {{ServiceProtocol::kTelnet, 23, "a.example"}},
       "A",
       "",
       ""},
      {"[ A ] after\nAddress X=x.example\nAddress = b.example \nConnectionType=Telnet\n",
       {{ServiceProtocol::kTelnet, 23, "b.example"}},
       "A",
       "",
       ""},
      {"[A]\nAddressX=x.example\nConnectionType=Telnet\n",
       {},
       "",
       "",
       "the entry [A] has no Address; skipped."},
      {"[Open\t\nAddress=a.example\nConnectionType=SSH\nPort=2222\nPort=\n",
       {{ServiceProtocol::kSsh, 22, "a.example"}},
       "Open",
       "",
       ""},
      {"[A]\nAddress=a.example\nConnectionType=RLogin\nPort=bad\nPort = 2323\n",
       {{ServiceProtocol::kRlogin, 2323, "a.example"}},
       "A",
       "",
       ""},
      {"[A]\nAddress=a.example\nPort=2323\nPort=bad\nConnectionType=Telnet\n",
       {},
       "",
       "",
       "the Port of the entry [A] is not a port from 1 to 65535; skipped."},
      {"[A]\nAddress=a.example\nConnectionType=SSH\nConnectionType=\n", {}, "", "", ""},
      {"[A]\nComment=first\nComment  =  last  \nConnectionTyp=Raw\nConnectionType=telnet\n"
       "Addres=x\nAddress=a.example\n",
       {{ServiceProtocol::kTelnet, 23, "a.example"}},
       "A",
       "last",
       ""},
      {"[A]\nPo\nAddress=a.example\nConnectionType=Telnet\n",
       {{ServiceProtocol::kTelnet, 23, "a.example"}},
       "A",
       "",
       "a line that is no section, no key=value and no comment; ignored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Read read;
    ReadSyncterm(c.section, read);
    std::vector<std::string> warnings;
    // The first colon followed by a blank stands after the line number, so this cuts off the path
    // and number and leaves the message. The line number takes no part in this comparison.
    for (const std::string& w : read.reading.warnings)
      warnings.push_back(w.substr(w.find(": ") + 2));
    // An empty `warning` in the table demands that there be no warnings, not that one be empty.
    EXPECT_EQ(warnings,
              *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    ASSERT_EQ(read.boards.records().size(), c.services.empty() ? 0u : 1u);
    if (c.services.empty()) continue;
    EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), c.name);
    EXPECT_EQ(Trimmed(read.boards.records()[0].hoursFeatures), c.hours);
    SideRecord side;
    read.boards.FillSideRecord(0, side);
    EXPECT_EQ(side.services, c.services);
  }
}

// The reader's own reading of a Port takes what ParsePort takes, and nothing else.
TEST(SynctermList, APortIsReadAsParsePortReadsIt) {
  // Values around the limits and the forms a number can take: 65535 and 65536 lie on either side
  // of what uint16_t holds, and others have leading zeros, a sign, blanks around or inside, a
  // letter, or a byte outside ASCII.
  for (const std::string value :
       {"1", "23", "0", "00023", "000000", "65535", "65536", "99999", "100000", "2a", "-1", "+23",
        "\t 2323 \t", " ", "", "2 3", "\xB2"}) {
    SCOPED_TRACE(value);
    Read read;
    ReadSyncterm("[A]\nAddress=a.example\nConnectionType=Telnet\nPort=" + value + "\n", read);
    uint16_t port = 0;
    // A blank Port is no error for the reader: it counts as not given and Telnet's 23 stands.
    // ParsePort is therefore asked only about values that hold something.
    const bool given = !TrimBlanksAndTabs(value).empty();
    if (given && !ParsePort(value, port)) {
      EXPECT_TRUE(read.boards.records().empty());
      EXPECT_EQ(read.reading.warnings.size(), 1u);
      continue;
    }
    ASSERT_EQ(read.boards.records().size(), 1u);
    SideRecord side;
    read.boards.FillSideRecord(0, side);
    ASSERT_EQ(side.services.size(), 1u);
    EXPECT_EQ(side.services[0].port, given ? port : 23);
  }
}

TEST(SynctermList, TextsAndAddressesBeyondPrintableAscii) {
  // The longest host accepted. The reader's quick check is size - 1 < 255: 254 passes for this
  // one, 255 fails for the host one character longer, and an empty address wraps round to a huge
  // number and fails too.
  const std::string longest(255, 'h');
  struct Case {
    // Decides how the same bytes are read: C3 BC becomes the single code-page-437 byte 81 when
    // set, and stays two bytes when not.
    bool utf8;
    std::string name, address, comment;
    const char* shownName;  // null: skipped
    const char* hours;
    const char* warning;  // after "SYNCTERM.LST:1: "
  } cases[] = {
      {false, "Blue\tNote", "b.example", "Jazz\x01night", "Blue Note", "Jazz?night", ""},
      {true, "Z\xC3\xBCrich", "z.example", "Caf\xC3\xA9 \xE2\x80\x94 24h", "Z\x81rich",
       "Caf\x82 - 24h", ""},
      {false, "Z\xC3\xBCrich", "z.example", "", "Z\xC3\xBCrich", "", ""},
      {false, "Long", longest, "", "Long", "", ""},
      {false, "Longer", longest + "h", "", nullptr, "",
       "an address longer than 255 characters in the entry [Longer]; skipped."},
      {false, "Blank", "has blank.example", "", nullptr, "",
       "an address with a blank or a character that is not ASCII in the entry [Blank]; skipped."},
      {true, "Accent", "caf\xC3\xA9.example", "", nullptr, "",
       "an address with a blank or a character that is not ASCII in the entry [Accent]; skipped."},
      {false, "Rubout\x7Fkey", "d.example", "", "Rubout?key", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read;
    ReadSyncterm("[" + c.name + "]\nAddress=" + c.address + "\nComment=" + c.comment +
                     "\nConnectionType=Telnet\n",
                 read, c.utf8);
    std::vector<std::string> warnings;
    for (const std::string& w : read.reading.warnings)
      warnings.push_back(w.substr(w.find(": ") + 2));
    EXPECT_EQ(warnings,
              *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    // A skipped entry has a null shownName and must leave no record behind.
    ASSERT_EQ(read.boards.records().size(), c.shownName ? 1u : 0u);
    if (!c.shownName) continue;
    EXPECT_EQ(Trimmed(read.boards.records()[0].bbsSysopName), c.shownName);
    EXPECT_EQ(Trimmed(read.boards.records()[0].hoursFeatures), c.hours);
  }
}

// The reader keeps views of a section's lines while it reads them: a section whose lines come
// in two blocks read from a file, or around a line longer than the reader keeps, must keep them.
TEST(SynctermList, ASectionAcrossTheReadersBlocksKeepsItsTexts) {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i);
    // The board's number goes into its name, address, comment and port, so a view left on bytes
    // the reader has since overwritten would show up as a wrong text. Ports run from 1000 to 4999
    // and stay valid.
    text += "[Board " + n + " (SSH)]\n\tAddress        =h" + n + ".example\n";
    // True for boards 450, 1350, 2250 and 3150. The overlong line stands between Address and
    // Comment, so the name and address are already held as views when the reader meets it.
    if (i % 900 == 450) text += "\tPassword=" + std::string(LineReader::kKept + 99, 'p') + "\n";
    text += "\tComment=Comment " + n + "\n\tPort=" + std::to_string(1000 + i) +
            "\n\tConnectionType =SSH\n";
  }
  // The blank in the address gives one warning at the very end, so its line number also shows
  // whether lines were counted alike in both reads.
  text += "[Last]\nAddress=bad address\nConnectionType=Telnet\n";
  Read inMemory;
  ReadSyncterm(text, inMemory);
  // Makes sure the in-memory result is complete before it serves as the measure; otherwise two
  // equally short reads could agree.
  ASSERT_EQ(inMemory.boards.records().size(), 4000u);
  ASSERT_EQ(inMemory.reading.warnings.size(), 1u);

  testing::TempDir dir;
  testing::WriteBytes(dir.PathOf("list"), text);
  const int fd = ::open(dir.PathOf("list").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Read fromFile;
  // Path and list number must match those ReadSyncterm sets, since both reach the compared text
  // through the warnings and sources.
  fromFile.reading.shownPath = "SYNCTERM.LST";
  fromFile.reading.list = 1;
  LineReader reader(fd, fromFile.reading.shownPath, {});
  ReadSynctermList(reader, fromFile.boards, fromFile.reading);
  ::close(fd);
  // Compared as a plain truth value, so a difference does not print two texts of thousands of
  // records.
  EXPECT_TRUE(Everything(fromFile) == Everything(inMemory));
}

TEST(SynctermList, IsToldFromOtherListsByItsStart) {
  // Comments and blank lines are passed over, so the section still counts as the first line.
  EXPECT_TRUE(LooksLikeSynctermList("; comment\n\n[Board]\nAddress=x\n"));
  EXPECT_TRUE(LooksLikeSynctermList("\xEF\xBB\xBF[Board]\r\n"));
  // A list may open with default keys. Only its first line has to look like key=value; the section
  // then settles the answer.
  EXPECT_TRUE(LooksLikeSynctermList("Default=1\nOther=2\n[Board]\n"));
  // Fails on its first line: what stands before '=' is "Modem codes: 3", and a key may hold
  // neither blanks nor a colon.
  EXPECT_FALSE(LooksLikeSynctermList("  Modem codes: 3=300\n-----\n[x]\n"));
  EXPECT_FALSE(LooksLikeSynctermList("Key=1\n-----\n[x]\n"));  // a rule first: a PCBoard listing
  // The second line is not checked as a key, but the text ends without a section, so the answer
  // stays false.
  EXPECT_FALSE(LooksLikeSynctermList("Key=1\nno section in sight\n"));
  EXPECT_TRUE(IsEncryptedSynctermList("!encrypted aes\n\x01\x02\x03"));
  EXPECT_FALSE(IsEncryptedSynctermList("[Board]\n"));
  // Merging relies on this: a protocol in brackets at the end is dropped, with blanks inside
  // allowed, and letter case is folded. "(Amiga)" is no protocol and stays, so that board keeps a
  // merge name of its own.
  EXPECT_EQ(MergeNameOf("Acid BBS (SSH)"), "acid bbs");
  EXPECT_EQ(MergeNameOf("Acid BBS ( telnet )"), "acid bbs");
  EXPECT_EQ(MergeNameOf("Acid BBS (Amiga)"), "acid bbs (amiga)");
}

}  // namespace
}  // namespace dex
