#include "builder/boards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"

namespace dex {
namespace {

std::string Trimmed(const auto& field) {
  return std::string(TrimRight(std::string_view(field.data(), field.size())));
}

BoardEntry Entry(uint16_t list, uint32_t line, const char* name, const char* phone = nullptr) {
  BoardEntry e;
  e.Reset();
  e.list = list;
  e.line = line;
  SetField(e.record.bbsSysopName, name);
  SetField(e.record.phone, phone != nullptr ? phone : kNoNumberPhone);
  return e;
}

TEST(BoardList, TheSameHostAndPortInTwoListsIsOneBoardWithBothServices) {
  BoardList boards(true);
  BoardEntry csv = Entry(0, 2, "Acid BBS - Zed");
  SetField(csv.record.hoursFeatures, "Helsinki, Finland");
  csv.AddService(ServiceProtocol::kTelnet, 23, "acid.org");
  EXPECT_FALSE(boards.Add(csv, "A", false));

  // Another list: the same telnet address in another case, and SSH beside it, and a number.
  BoardEntry other = Entry(1, 5, "ACiD", "(760) 330-2600");
  SetField(other.record.baudSupport, "12/24/96 V32");
  other.AddService(ServiceProtocol::kSsh, 2222, "acid.org");
  other.AddService(ServiceProtocol::kTelnet, 23, "ACID.ORG");
  other.entryName = "ACiD";
  EXPECT_TRUE(boards.Add(other, "B", false));

  // A board on the same host, on another port, is another board.
  BoardEntry neighbour = Entry(1, 9, "Neighbour");
  neighbour.AddService(ServiceProtocol::kTelnet, 2323, "acid.org");
  EXPECT_FALSE(boards.Add(neighbour, "B", false));

  ASSERT_EQ(boards.records().size(), 2u);
  const ListingRecord& acid = boards.records()[0];
  EXPECT_EQ(Trimmed(acid.bbsSysopName), "Acid BBS - Zed");  // the first list's name
  EXPECT_EQ(Trimmed(acid.hoursFeatures), "Helsinki, Finland");
  EXPECT_EQ(Trimmed(acid.phone), "(760) 330-2600");  // the number it lacked
  EXPECT_EQ(Trimmed(acid.baudSupport), "12/24/96 V32");
  SideRecord side;
  boards.FillSideRecord(0, side);
  EXPECT_EQ(side.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 23, "acid.org"},
                                                 {ServiceProtocol::kSsh, 2222, "acid.org"}}));
  EXPECT_EQ(side.sources, (std::vector<SideSource>{{0, 2, ""}, {1, 5, "ACiD"}}));
  // The merged service is found again by a third list.
  BoardEntry third = Entry(2, 1, "Third");
  third.AddService(ServiceProtocol::kSsh, 2222, "Acid.Org");
  EXPECT_TRUE(boards.Add(third, "C", false));
  EXPECT_TRUE(boards.HasServices(0));
}

TEST(BoardList, NameAndNameWithItsProtocolOnOneHostAreOneBoard) {
  BoardList boards(true);
  BoardEntry ssh = Entry(0, 7, "Acid BBS (SSH)");
  ssh.AddService(ServiceProtocol::kSsh, 22, "acid.org");
  ssh.mergeName = "acid bbs";
  boards.Add(ssh, "S", true);
  BoardEntry telnet = Entry(0, 3, "Acid BBS");
  telnet.AddService(ServiceProtocol::kTelnet, 23, "acid.org");
  telnet.mergeName = "acid bbs";
  EXPECT_TRUE(boards.Add(telnet, "S", true));
  BoardEntry elsewhere = Entry(0, 9, "Acid BBS");  // the same name on another host
  elsewhere.AddService(ServiceProtocol::kTelnet, 23, "mirror.example");
  elsewhere.mergeName = "acid bbs";
  EXPECT_FALSE(boards.Add(elsewhere, "S", true));
  ASSERT_EQ(boards.records().size(), 2u);
  EXPECT_EQ(Trimmed(boards.records()[0].bbsSysopName), "Acid BBS");
}

// Hosts are one when only the case of their letters differs, at any place;
// bytes that differ by the letters' case bit but are no letters ("@" and "`", "[" and "{", a
// byte of 0xC1 and 0xE1) keep hosts apart, as they keep "Name" and "Name (SSH)" apart.
TEST(BoardList, HostsAndNamesAreAlikeOnlyButForTheCaseOfTheirLetters) {
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123-abcdefghi";
  // Lengths about those of the words compared.
  for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 24, 25, 30, 31, 32, 33, 40}) {
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at));
      const std::string host = base.substr(0, length);
      std::string upper = host, apart = host;
      upper[at] = UpperAscii(upper[at]);
      apart[at] = at % 3 == 0 ? '@' : at % 3 == 1 ? '[' : '\xC1';
      std::string other = apart;
      other[at] = static_cast<char>(other[at] ^ 0x20);
      BoardList boards(true);
      BoardEntry e = Entry(0, 1, "A");
      e.AddService(ServiceProtocol::kTelnet, 23, host);
      boards.Add(e, "L", true);
      e.Reset();
      e.AddService(ServiceProtocol::kTelnet, 23, upper);
      EXPECT_EQ(boards.Add(e, "L", true), true);
      SideRecord side;  // the first host's bytes as they came, whatever their length
      boards.FillSideRecord(0, side);
      EXPECT_EQ(side.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 23, host}}));
      e.Reset();
      e.AddService(ServiceProtocol::kTelnet, 23, apart);
      EXPECT_FALSE(boards.Add(e, "L", true));
      e.Reset();
      e.AddService(ServiceProtocol::kTelnet, 23, other);
      EXPECT_FALSE(boards.Add(e, "L", true));

      // The name of a "Name (SSH)" entry on one host, against the name of another.
      BoardEntry named = Entry(0, 2, (apart + " (SSH)").c_str());
      named.AddService(ServiceProtocol::kSsh, 22, "named.example");
      named.mergeName = apart;
      boards.Add(named, "L", true);
      BoardEntry same = Entry(0, 3, other.c_str());
      same.AddService(ServiceProtocol::kTelnet, 23, "named.example");
      same.mergeName = other;
      EXPECT_FALSE(boards.Add(same, "L", true));
      EXPECT_EQ(boards.records().size(), 5u);
    }
  }
}

TEST(BoardList, The32768thBoardIsRefusedNamingTheListAndLine) {
  BoardList boards(true);
  BoardEntry e = Entry(0, 0, "Board");
  for (int i = 0; i < kMaxRecords; ++i) {
    e.serviceCount = 0;
    e.AddService(ServiceProtocol::kTelnet, static_cast<uint16_t>(1 + i % 60000),
                 "h" + std::to_string(i / 60000) + ".example");
    e.line = static_cast<uint32_t>(i + 2);
    boards.Add(e, "BIG.CSV", true);
  }
  EXPECT_EQ(boards.records().size(), static_cast<std::size_t>(kMaxRecords));
  e.serviceCount = 0;
  e.AddService(ServiceProtocol::kTelnet, 23, "h0.example");  // a duplicate still merges
  EXPECT_TRUE(boards.Add(e, "BIG.CSV", true));
  e.serviceCount = 0;
  e.AddService(ServiceProtocol::kTelnet, 23, "new.example");
  e.line = 40000;
  try {
    boards.Add(e, "BIG.CSV", false);
    ADD_FAILURE() << "the 32,768th board was taken";
  } catch (const Error& err) {
    EXPECT_EQ(std::string(err.what())
                  .rfind("BIG.CSV:40000: the lists hold more than 32,767 "
                         "boards in all",
                         0),
              0u)
        << err.what();
  }
}

TEST(BoardList, BoardsWithoutANumberAreInNameOrder) {
  ListingRecord a, b, c;
  SetField(a.bbsSysopName, "acid");
  SetField(b.bbsSysopName, "Blue");
  SetField(c.bbsSysopName, "Acid");
  EXPECT_TRUE(NameOrderLess(a, b));  // letter case aside
  EXPECT_TRUE(NameOrderLess(c, a));  // then byte for byte
  EXPECT_FALSE(NameOrderLess(b, c));
}

// The radix sort against a stable sort by NameOrderLess, on names that share prefixes of every
// length up to and past 16 bytes, differ only in case or past the prefix, repeat (order of the
// lists kept), hold bytes above 127 and blanks: enough of them for every pass to count.
TEST(BoardList, SortByNameIsAStableSortInNameOrder) {
  const std::vector<std::string> stems = {"",         "a",      "A",
                                          "The ",     "the ",   "THE BBS ",
                                          "Board",    "BoardX", "Boardwalk Online Systems",
                                          "\x80\xfe", "zz",     "The Byte Depot - Sysop Name Here"};
  std::vector<ListingRecord> records;
  uint32_t seed = 1990;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245 + 12345;
    std::string name = stems[(seed >> 8) % stems.size()];
    for (int k = static_cast<int>((seed >> 16) % 4); k > 0; --k)
      name += "aAbB z"[(seed >> (4 * k)) % 6];
    ListingRecord r;
    SetField(r.bbsSysopName, name);
    SetField(r.phone, std::to_string(i));  // tells equal names apart
    records.push_back(r);
  }
  std::vector<const ListingRecord*> sorted, expected;
  for (const ListingRecord& r : records)
    sorted.push_back(&r);
  expected = sorted;
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const ListingRecord* a, const ListingRecord* b) { return NameOrderLess(*a, *b); });
  SortByName(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
}

}  // namespace
}  // namespace dex
