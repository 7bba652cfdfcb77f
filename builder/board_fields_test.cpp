#include "builder/board_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "builder/cp437_text.h"
#include "builder/indexes.h"
#include "listing/modem_classes.h"

namespace dex {
namespace {

std::string Field(const auto& field) {
  return std::string(field.data(), field.size());
}

TEST(Nanp, NorthAmericanNumbersGetTheAreaCodeForm) {
  struct Case {
    const char* number;
    bool countryCodeFirst;
    const char* phone;  // "" = not a North American number
  } cases[] = {
      {"760-330-2600", false, "(760) 330-2600"},
      {"1-760-330-2600", false, "(760) 330-2600"},
      {"+1 760 330 2600", false, "(760) 330-2600"},
      {"(760) 330-2600", false, "(760) 330-2600"},
      {"760.330.2600", false, "(760) 330-2600"},
      {"1-760-330-2600", true, "(760) 330-2600"},  // a nodelist's
      {"760-330-2600", true, ""},                  // a nodelist's without its country code
      {"+554831984696", false, ""},
      {"+44 20 7946 0000", false, ""},  // ten digits after a + other than +1
      {"160-330-2600", false, ""},      // an area code begins with 2 to 9
      {"760-130-2600", false, ""},      // so does an exchange
      {"44-20-7946-0000", true, ""},
      {"330-2600", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NanpPhone(c.number, c.countryCodeFirst), c.phone) << c.number;
}

TEST(Phone, FoundInFreeTextAndSetInTheRecord) {
  struct Case {
    const char* text;
    std::vector<std::string> numbers;
    const char* phone;
    const char* whole;  // the side file's phone text
  } cases[] = {
      {"760-330-2600 (AMISXE/AMISXE)", {"760-330-2600"}, "(760) 330-2600", ""},
      {"+554831984696", {"+554831984696"}, "+554831984696 ", ""},
      {"503-555-1212/503-555-1213",
       {"503-555-1212", "503-555-1213"},
       "(503) 555-1212",
       "503-555-1212 / 503-555-1213"},
      {"(760) 330-2600 V.34 33.6k", {"(760) 330-2600"}, "(760) 330-2600", ""},
      {"+44 (0)20 7946 0000", {"+44 (0)20 7946 0000"}, "+44 (0)20 7946", "+44 (0)20 7946 0000"},
      {"telnet only, 2400 baud", {}, "Internet only ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string_view> found = FindPhoneNumbers(c.text);
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.numbers);
    ListingRecord r;
    EXPECT_EQ(SetPhone(r, found), c.whole);
    EXPECT_EQ(Field(r.phone), c.phone);
    EXPECT_EQ(HasDialUpNumber(r), !c.numbers.empty());
  }
}

// The codes a board's modem gets, read back by the modem-class tests the indexes and the door
// make: each class exactly when the list says so.
TEST(ModemCodes, NodelistFlagsAreClassedRightly) {
  struct Case {
    std::vector<const char*> flags;
    long baud;
    const char* codes;
    unsigned classes;  // bits of ModemClassId
  } cases[] = {
      {{"HST"}, 9600, "12/24/96-USR", 1u << kClass9600 | 1u << kClassUsr},
      {{"H14", "V42B"},
       14400,
       "12/24/96-USR MNP",
       1u << kClass9600 | 1u << kClassUsr | 1u << kClass2400Mnp},
      {{"H16"}, 16800, "12/24/96-USR", 1u << kClass9600 | 1u << kClassUsr},
      {{"H96"}, 9600, "12/24/96-HAY", 1u << kClass9600 | 1u << kClassHay},
      {{"PEP"}, 9600, "12/24/96-TEL", 1u << kClass9600 | 1u << kClassTel},
      {{"V32"}, 9600, "12/24/96 V32", 1u << kClass9600 | 1u << kClassV32},
      {{"V32B", "V42B"},
       14400,
       "12/24/96 V32 MNP",
       1u << kClass9600 | 1u << kClassV32 | 1u << kClass2400Mnp},
      {{"V34"}, 33600, "12/24/96 V32", 1u << kClass9600 | 1u << kClassV32},
      {{"MNP"}, 2400, "12/24 MNP", 1u << kClass2400Mnp},
      {{"V42"}, 2400, "12/24 MNP", 1u << kClass2400Mnp},
      {{}, 2400, "12/24", 0},
      {{"ZYX", "CSP", "XA"}, 9600, "12/24/96", 1u << kClass9600},
      // Everything at once does not fit in 17: the 1200 and 2400 codes go first.
      {{"HST", "V34", "V42B"},
       33600,
       "24/96-USR V32 MNP",
       1u << kClass9600 | 1u << kClassUsr | 1u << kClassV32 | 1u << kClass2400Mnp},
      {{"HST", "H96", "V34", "V42B"},
       33600,
       "96-USR/HAYV32MNP",
       1u << kClass9600 | 1u << kClassUsr | 1u << kClassHay | 1u << kClassV32 |
           1u << kClass2400Mnp},
  };
  for (const Case& c : cases) {
    ModemCaps caps;
    for (const char* flag : c.flags)
      AddNodelistModemFlag(flag, caps);
    AddBaudRate(c.baud, caps);
    const std::string codes = BaudCodes(caps);
    EXPECT_EQ(codes, c.codes);
    EXPECT_LE(codes.size(), kBaudWidth);
    ListingRecord r;
    SetField(r.baudSupport, codes);
    EXPECT_EQ(ModemClassesOf(r), c.classes) << codes;
  }
}

TEST(ModemCodes, TheGuidesModemTextGivesWhatItNames) {
  struct Case {
    const char* text;
    const char* codes;
  } cases[] = {
      {"(AMISXE/AMISXE)", ""},
      {"2400", "12/24"},
      {"300/1200/2400", "3/12/24"},
      {"V.34 33.6k", "12/24/96 V32"},
      {"USR Courier HST 16.8", "12/24/96-USR"},
      {"USR Sportster 14.4 V.42bis", "24/96-USR V32 MNP"},
      {"Hayes 2400", "12/24"},  // a brand of the 9600-baud classes only with 9600 baud
      {"Hayes V-Series 9600", "12/24/96-HAY"},
      {"Telebit Trailblazer PEP", "12/24/96-TEL"},
      {"ZyXEL 19.2", "12/24/96 V32"},
      {"56k V.90", "12/24/96 V32"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BaudCodes(ModemCapsOfText(c.text)), c.codes) << c.text;
}

TEST(ListText, ConvertsTrimsAndReplacesControlBytes) {
  ListText utf8(true), cp437(false);
  EXPECT_EQ(utf8("  Z\xC3\xBCrich\t "), "Z\x81rich");
  EXPECT_EQ(cp437(" Z\x81rich "), "Z\x81rich");
  EXPECT_EQ(utf8("a\x1B[31mred"), "a?[31mred");
  EXPECT_EQ(utf8("abcdefg\x7Fxyz"), "abcdefg?xyz");
  EXPECT_EQ(cp437("abcdefgh\x1Fz"), "abcdefgh?z");
  EXPECT_EQ(utf8("exactly8"), "exactly8");
  ListingRecord r;
  SetNameAndSysop(r, "Acid BBS", "Zed");
  EXPECT_EQ(Field(r.bbsSysopName).substr(0, 15), "Acid BBS - Zed ");
  SetNameAndSysop(r, "No Sysop", "");
  EXPECT_EQ(Field(r.bbsSysopName).substr(0, 9), "No Sysop ");
  SetJoinedHours(r, {"", "Helsinki, Finland", "", "Enigma 1/2"});
  EXPECT_EQ(Field(r.hoursFeatures).substr(0, 31), "Helsinki, Finland - Enigma 1/2 ");
}

// The conversion of a UTF-8 text without control bytes makes none: every character from U+0080
// to U+FFFF, alone and after the letters it may join, comes out as the whole path gives it.
TEST(ListText, TextsWithoutControlBytesSkipTheirReplacementRightly) {
  ListText utf8(true);
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string ch;
    if (cp < 0x800) {
      ch = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      ch = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
    }
    for (const char* before : {"", "e", "C"}) {
      const std::string raw = before + ch + "z";
      std::string whole;
      AppendUtf8AsCp437(raw, whole);
      ReplaceControlBytes(whole);
      ASSERT_EQ(utf8(raw), Trim(whole)) << static_cast<uint32_t>(cp);
    }
  }
  ListText cp437(false);
  EXPECT_EQ(cp437("M\x81nchen \x9B"), "M\x81nchen \x9B");
  EXPECT_EQ(cp437("M\x81nchen\x01"), "M\x81nchen?");
  EXPECT_EQ(utf8("Z\xC3\xBCrich\tCH\x7F"), "Z\x81rich CH?");
}

TEST(Hosts, AddressesAndPortsAreChecked) {
  EXPECT_EQ(HostFault("bbs.example.net"), nullptr);
  EXPECT_EQ(HostFault("[2001:db8::1]"), nullptr);
  EXPECT_NE(HostFault(""), nullptr);
  EXPECT_NE(HostFault(std::string(256, 'a')), nullptr);
  EXPECT_EQ(HostFault(std::string(255, 'a')), nullptr);
  EXPECT_NE(HostFault("two words"), nullptr);
  EXPECT_NE(HostFault("z\xC3\xBCrich.ch"), nullptr);
  // Each byte at each place of hosts one to forty bytes long, the others letters: only '!' to
  // '~' make a host (sixteen bytes at a time and their overlapping last, eight and four, the
  // blank, DEL and the bytes from 128 on beside letters that carries could hide them in).
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string host(length, 'a');
        host[at] = static_cast<char>(byte);
        EXPECT_EQ(HostFault(host) == nullptr, byte >= 0x21 && byte <= 0x7E)
            << length << " " << at << " " << byte;
      }
    }
  }
  uint16_t port = 0;
  EXPECT_TRUE(ParsePort(" 65535 ", port));
  EXPECT_EQ(port, 65535);
  EXPECT_TRUE(ParsePort("23", port));
  EXPECT_EQ(port, 23);
  EXPECT_TRUE(ParsePort("\t2323", port));
  EXPECT_EQ(port, 2323);
  for (const char* bad : {"0", "65536", "-1", "23a", "", "123456"})
    EXPECT_FALSE(ParsePort(bad, port)) << bad;
}

}  // namespace
}  // namespace dex
