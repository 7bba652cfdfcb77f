/*
 * Checks that sorting listing records by phone, and deriving the area-code and modem-class indexes
 * from the sorted order, give exact results. Each test builds boards in a local vector, sorts them
 * into a list of pointers to those boards, and compares index bytes or decoded record numbers with
 * values written out by hand or computed by a second route. Because the sorted list owns nothing,
 * the boards have to stay alive and unmoved for as long as it is used. Record numbers count from 1
 * in sorted order, not in the order the boards were written down.
 */
#include "builder/indexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"

namespace dex {
namespace {

ListingRecord Board(const std::string& phone, const std::string& baud = "",
                    const std::string& name = "") {
  ListingRecord r;
  SetField(r.phone, phone);
  SetField(r.baudSupport, baud);
  SetField(r.bbsSysopName, name);
  return r;
}

// Decodes a class index, whose entries are bare two-byte numbers. Area-code entries also carry
// three code characters, so their bytes can't go through here.
std::vector<int> RecordNumbers(const std::string& bytes) {
  std::vector<int> out;
  // Tested as i + 2 <= size, so an empty string gives no numbers and an odd last byte is never
  // read past.
  for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    out.push_back(DecodeInt16(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
  }
  return out;
}

TEST(SortByPhone, UnsignedBytesAndStableForEqualPhones) {
  // The first literal is split after \xFE because a hex escape takes every hex digit that follows,
  // and "213" would become part of it.
  std::vector<ListingRecord> boards = {Board("\xFE"
                                             "213) 555-0001",
                                             "", "high byte"),
                                       Board("(415) 555-0001", "", "first"),
                                       Board("(213) 555-0001", "", "a"),
                                       Board("[213] 555-0001", "", "bracket"),
                                       Board("(415) 555-0001", "", "second"),
                                       Board("(21", "", "short")};
  SortedDatabase db = SortByPhone(boards);
  std::vector<std::string> names;
  for (const ListingRecord* r : db)
    names.emplace_back(TrimRight(FieldView(r->bbsSysopName)));
  // By first byte, '(' (0x28) comes before '[' (0x5B), and 0xFE comes last only if bytes compare
  // as unsigned. The two (415) boards tie and keep their listing order.
  EXPECT_EQ(names,
            (std::vector<std::string>{"short", "a", "first", "second", "bracket", "high byte"}));
}

// Against the plain stable sort, over phones made of few bytes (many equal ones, high bytes,
// phones shorter than the field), which every place of the key tells apart.
TEST(SortByPhone, SameOrderAsAStableSortOfTheBytes) {
  const std::string bytes = std::string("(2) -9") + "\xFE\x81";
  // A fixed seed gives the same boards on every run, so a failure can be repeated.
  std::mt19937 random(1990);
  std::vector<ListingRecord> boards;
  // 3000 boards stay below the 0xFFFF limit, so the radix passes are what runs here, not the
  // fallback to std::stable_sort.
  for (int i = 0; i < 3000; ++i) {
    std::string phone;
    // Lengths run from 0 to 14, the full width of the field. About one phone in fifteen is empty,
    // which alone gives some 200 equal keys.
    for (std::size_t n = random() % 15; n > 0; --n)
      phone.push_back(bytes[random() % bytes.size()]);
    boards.push_back(Board(phone, "", std::to_string(i)));
  }
  // Addresses are taken only once boards has stopped growing, since a reallocation would leave
  // them dangling.
  std::vector<const ListingRecord*> expected;
  for (const ListingRecord& r : boards)
    expected.push_back(&r);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const ListingRecord* a, const ListingRecord* b) {
                     return std::memcmp(a->phone.data(), b->phone.data(), kPhoneWidth) < 0;
                   });
  // Compares addresses, not phones, so two equal phones in swapped order fail the test.
  EXPECT_EQ(SortByPhone(boards), expected);
}

TEST(AreaCodeIndex, RunsAt1And40And41) {
  std::vector<ListingRecord> boards;
  for (int i = 0; i < 39; ++i)
    boards.push_back(Board("(201) 555-" + std::to_string(1000 + i)));
  boards.push_back(Board("(202) 555-0000"));
  boards.push_back(Board("(203) 555-0000"));
  boards.push_back(Board("(203) 555-0001"));
  std::vector<int> shown;
  std::string bytes = AreaCodeIndexBytes(SortByPhone(boards), [&](int n) { shown.push_back(n); });
  // The length is given because the bytes contain zeros, at which a plain literal would end: three
  // entries of 2 + 3 bytes make 15. With 39 boards in 201, the next runs start at records 40
  // (0x28) and 41 (0x29).
  const std::string expected(
      "\x01\x00"
      "201"
      "\x28\x00"
      "202"
      "\x29\x00"
      "203",
      15);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(shown, (std::vector<int>{2, 3}));  // the first entry is not shown
}

TEST(AreaCodeIndex, OneCodeGivesOneEntryAndNoCounterAndCodesMayRecur) {
  std::vector<int> shown;
  // The boards are temporaries that live until the end of this statement. The index is computed
  // within it and returned as its own string; a sorted list kept for later would point at
  // destroyed records.
  std::string one =
      AreaCodeIndexBytes(SortByPhone({Board("(301) 555-0001"), Board("(301) 555-0002")}),
                         [&](int n) { shown.push_back(n); });
  EXPECT_EQ(one, std::string("\x01\x00"
                             "301",
                             5));
  EXPECT_TRUE(shown.empty());
  // The second section's "[213]" comes after "(415)": 213 occurs twice.
  std::string twice = AreaCodeIndexBytes(
      SortByPhone({Board("[213] 555-0001"), Board("(415) 555-0001"), Board("(213) 555-0001")}),
      nullptr);
  EXPECT_EQ(twice, std::string("\x01\x00"
                               "213\x02\x00"
                               "415\x03\x00"
                               "213",
                               15));
  // An empty database has to return before its first record is looked at.
  EXPECT_EQ(AreaCodeIndexBytes(SortedDatabase{}, nullptr), "");
}

TEST(ClassIndex, SubstringTestOnThe17BytesCaseSensitive) {
  std::vector<ListingRecord> boards = {
      Board("(201) 555-0001", "12/24/96-USR"),  // 1: 96, USR
      Board("(201) 555-0002", "96-usr"),        // 2: 96 only (lower case)
      Board("(201) 555-0003", "USR"),           // 3: USR without 96
      Board("(201) 555-0004", "12/24/96 MNP"),  // 4: 96, MNP
      Board("(201) 555-0005", "3/12/24"),       // 5: no "32" in "3/12"
      Board("(201) 555-0006", "1232"),          // 6: "32" by accident
      Board("(201) 555-0007", "96-MIC V32"),    // 7: 96, MIC, 32
  };
  // The phones already ascend, so sorting changes nothing and the numbers in the comments above
  // are the record numbers.
  SortedDatabase db = SortByPhone(boards);
  auto index = [&](const char* key) { return RecordNumbers(ClassIndexBytes(db, key, nullptr)); };
  EXPECT_EQ(index("96"), (std::vector<int>{1, 2, 4, 7}));
  EXPECT_EQ(index("USR"), (std::vector<int>{1, 3}));
  EXPECT_EQ(index("MNP"), (std::vector<int>{4}));
  EXPECT_EQ(index("32"), (std::vector<int>{6, 7}));
  EXPECT_EQ(index("MIC"), (std::vector<int>{7}));
  std::vector<int> shown;
  EXPECT_EQ(ClassIndexBytes(db, "EVI", [&](int n) { shown.push_back(n); }), "");
  EXPECT_TRUE(shown.empty());
  ClassIndexBytes(db, "96", [&](int n) { shown.push_back(n); });
  // The callback gets the running count of entries, 1 to 4, not the record numbers 1, 2, 4 and 7.
  // It also starts again at 1 on each call.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ClassIndex, RecordNumbersAreLittleEndian16Bit) {
  // 300 boards without the key push the match to record 301, which needs both bytes: 0x2D + 1 *
  // 256.
  std::vector<ListingRecord> boards(300, Board("(201) 555-0001", "x"));
  boards.push_back(Board("(201) 555-0002", "96"));
  std::string bytes = ClassIndexBytes(SortByPhone(boards), "96", nullptr);
  EXPECT_EQ(bytes, std::string("\x2D\x01", 2));  // record 301
}

// The one-pass builder against the nine passes it replaces, over baud fields that put keys at
// the field's first and last bytes, overlap them, cut them at the edge and repeat them.
TEST(IndexBuilder, OnePassGivesTheBytesOfEveryPass) {
  // "9696969696969696" holds its key eight times but may add its record number only once, and
  // "MNMNPMIMIC" makes a match start inside a failed one.
  const std::vector<std::string> bauds = {"12/24/96-USR",
                                          "96-usr",
                                          "USR",
                                          "12/24/96 MNP",
                                          "3/12/24",
                                          "1232",
                                          "96-MIC V32",
                                          "24/96-HAY V32",
                                          "12/24/96-EVI",
                                          "24/96-TEL MNP",
                                          "96-USR/HAY",
                                          "",
                                          "9696969696969696",
                                          "MNMNPMIMIC",
                                          "TETEL EVEVI",
                                          "               US",
                                          "                96",
                                          "               32",
                                          "HAY              ",
                                          "3 2 9 6 U S R",
                                          "MNP32TEL96EVIUSRH",
                                          "AY"};
  std::vector<ListingRecord> boards;
  for (std::size_t i = 0; i < bauds.size(); ++i) {
    // Area codes in runs of different lengths, one of them recurring.
    const char* code = i < 3 ? "201" : i < 4 ? "202" : i < 12 ? "415" : i < 13 ? "202" : "808";
    boards.push_back(
        Board("(" + std::string(code) + ") 555-" + std::to_string(1000 + i), bauds[i]));
  }
  // Sorting brings the two 202 boards together, so the area-code entries start at records 1 (201),
  // 4 (202), 6 (415) and 14 (808).
  SortedDatabase db = SortByPhone(boards);
  IndexBuilder builder;
  // Records go in by ascending number from 1, because Add starts a new area-code entry only when
  // the code differs from that of the record before.
  for (std::size_t i = 0; i < db.size(); ++i)
    builder.Add(*db[i], i + 1);
  const IndexFiles& files = builder.files();
  EXPECT_EQ(files.areaCodes, AreaCodeIndexBytes(db, nullptr));
  for (std::size_t i = 0; i < kModemClasses.size(); ++i) {
    // Class i of the builder's files has to match kModemClasses[i]. Decoding both sides makes a
    // failure print record numbers instead of raw bytes.
    EXPECT_EQ(RecordNumbers(files.classes[i]),
              RecordNumbers(ClassIndexBytes(db, kModemClasses[i].key, nullptr)))
        << kModemClasses[i].key;
  }
  EXPECT_EQ(IndexBuilder().files().areaCodes, "");  // no record: no entry
}

}  // namespace
}  // namespace dex
