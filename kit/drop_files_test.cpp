/*
 * Tests the drop file parsers from small helpers upward: splitting and measuring lines, reading
 * numbers and dates, then each file format. Builders such as PcboardDat, PcboardSys and DoorSys35
 * make valid input, and a test changes the one line or byte it is about. Errors are compared by
 * number through ErrorNumberOf. A last test sends random bytes through the parsers and accepts
 * only a normal return or kErrInputPastEnd.
 */
#include "kit/drop_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/error.h"

namespace dex {
namespace {

using Lines = std::vector<std::string>;

// Returns 0 when f returns normally, so comparing the result with an error number also fails when
// nothing is thrown.
int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(SplitDropLines, LineEndsOfDosAndLinuxPackages) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\nc", {"a", "b", "c"}},  // mixed, last line without an end
      {"\r\n\r\n", {"", ""}},
      {"a\rb\r\n", {"a\rb"}},  // a CR inside a line stays
      {"a\r\r\n", {"a\r"}},    // only one trailing CR is the line end's
      {"a\r\nb\r\n\x1a", {"a", "b"}},
      {"a\r\n\x1a"
       "junk\r\n",
       {"a"}},
      {"\xEF\xBB\xBF"
       "COM1:\r\n",
       {"COM1:"}},  // an editor's UTF-8 byte-order mark is no part of line 1
      {"\xEF\xBB\xBF", {}},
      {"a\r\n\xEF\xBB\xBF"
       "b\r\n",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},  // only at the start
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitDropLines(c.bytes), c.lines) << c.bytes;
}

TEST(SplitDropLines, LinesUsedMayBeAtMost4096Bytes) {
  const Lines lines = {"COM1:", std::string(4096, 'x'), std::string(4097, 'y')};
  // The second line has exactly 4096 bytes, the longest that is allowed, and the third has one
  // more. With two lines used the third is never measured.
  EXPECT_NO_THROW(CheckDropLineLengths(lines, "DOOR.SYS", 2));  // line 3 is not used
  try {
    // `used` may exceed the number of lines: 35 are asked for and the check stops at the three
    // there are.
    CheckDropLineLengths(lines, "DOOR.SYS", 35);
    // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
    ADD_FAILURE() << "an over-long line was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrInputPastEnd);
    EXPECT_EQ(std::string(e.what()), "DOOR.SYS line 3 is longer than 4096 bytes");
  }
  // The read limit holds the lines used even when each is as long as it may be.
  std::string longest;
  for (int i = 0; i < kDoorSysLines; ++i)
    longest += std::string(kMaxDropLineLength, 'z') + "\r\n";
  // 35 lines of 4096 bytes with CR LF are 143430 bytes, and the 3 for a byte-order mark make
  // 143433. A smaller limit would cut off a file that is still allowed.
  EXPECT_EQ(longest.size() + 3, DropFileReadLimit(kDoorSysLines));
}

TEST(NumericValue, PrefixRoundingAndClamping) {
  struct Case {
    std::string text;
    int16_t v16;
    int32_t v32;
  } cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"38400", 32767, 38400},
      {"  57600", 32767, 57600},
      {"\t19200 BPS", 19200, 19200},
      {"2.5", 2, 2},  // halves go to the even neighbour
      {"3.5", 4, 4},
      {"-2.5", -2, -2},
      {"2.51", 3, 3},
      {".5", 0, 0},
      {".51", 1, 1},
      {"7.", 7, 7},
      {"1.2.3", 1, 1},
      {"+7", 7, 7},
      {"-", 0, 0},
      {".", 0, 0},
      {"1 2", 1, 1},  // only leading blanks are skipped
      {"-40000", -32768, -40000},
      {"99999999999", 32767, 2147483647},
      {"-99999999999", -32768, -2147483647 - 1},
      {std::string(400, '9'), 32767, 2147483647},
      {"0." + std::string(400, '0') + "1", 0, 0},
  };
  // Each text goes through both widths, as they clamp at different points: 38400 fits 32 bits but
  // becomes 32767 in 16.
  for (const auto& c : cases) {
    EXPECT_EQ(Value16(c.text), c.v16) << c.text;
    EXPECT_EQ(Value32(c.text), c.v32) << c.text;
  }
}

TEST(PcbDate, YymmddBecomesMmDdYy) {
  EXPECT_EQ(PcbDate("900303"), "03/03/90");
  EXPECT_EQ(PcbDate("891231"), "12/31/89");
  // A blank date keeps its slashes, so the result has eight characters either way.
  EXPECT_EQ(PcbDate("      "), "  /  /  ");
}

TEST(DoorConfig, ThreeLines) {
  DoorSessionRecord s;
  ApplyDoorConfig({"C:\\PCB", "The Board", "1"}, s);
  EXPECT_EQ(s.dropDir, "C:\\PCB");
  EXPECT_EQ(s.boardName, "The Board");
  EXPECT_EQ(s.dropKind, 1);
  // The same record is used again, so each of these must actively reset the 1 left by the call
  // above to 0.
  for (const char* kind : {"0", "3", "", "X", "11"}) {
    ApplyDoorConfig({"d", "b", kind}, s);
    EXPECT_EQ(s.dropKind, 0) << kind;
  }
  ApplyDoorConfig({"d", "b", "2"}, s);  // DOOR32.SYS
  EXPECT_EQ(s.dropKind, 2);
  ApplyDoorConfig({"d", "b", " 1.4"}, s);
  EXPECT_EQ(s.dropKind, 1);
  // Two lines are one too few, so the call throws before it looks at the kind.
  EXPECT_EQ(ErrorNumberOf([&] { ApplyDoorConfig({"d", "b"}, s); }), kErrInputPastEnd);
}

// ---- PCBOARD.DAT ----

Lines PcboardDat(const std::string& version, const std::string& line90, const std::string& line91,
                 bool with91 = true) {
  // The filler "junk" makes a read from a wrong line show up: as text it differs from the expected
  // names, and as a number it gives 0.
  Lines l(with91 ? 91 : 90, "junk");
  l[0] = version;
  l[1] = "Sysop Name";
  l[28] = "C:\\PCB\\MAIN\\USERS";
  l[89] = line90;
  if (with91) l[90] = line91;
  return l;
}

TEST(PcboardDat, VersionTestNeedsOneAndFourSideBySide) {
  struct Case {
    std::string line1;
    bool ok;
  } cases[] = {
      {"14", true}, {"PCBOARD 14.5", true},  {"Version 2.14a", true}, {"1 4", false}, {"41", false},
      {"", false},  {"PCBOARD 15.0", false},
  };
  for (const auto& c : cases) {
    DoorSessionRecord s;
    EXPECT_EQ(ApplyPcboardDat(PcboardDat(c.line1, "1", "2"), s), c.ok) << c.line1;
    // The empty name after a refusal shows that nothing was taken from the file.
    EXPECT_EQ(s.sysopName, c.ok ? "Sysop Name" : "") << c.line1;
  }
  // A wrong version is reported before the length is looked at.
  DoorSessionRecord s;
  // One line would be far too short for version 14, yet the result is false and not an exception.
  EXPECT_FALSE(ApplyPcboardDat({"13.0"}, s));
}

TEST(PcboardDat, NodeFromLines90And91) {
  DoorSessionRecord s;
  // Starts from a value that no case expects, so the 0 below must have been assigned.
  s.node = 9;
  ASSERT_TRUE(ApplyPcboardDat(PcboardDat("14", "0", "", false), s));  // line 91 not needed
  EXPECT_EQ(s.node, 0);
  EXPECT_EQ(s.usersFile, "C:\\PCB\\MAIN\\USERS");
  ASSERT_TRUE(ApplyPcboardDat(PcboardDat("14", "1", "2"), s));
  EXPECT_EQ(s.node, 2);
  ASSERT_TRUE(ApplyPcboardDat(PcboardDat("14", "0", "7"), s));
  EXPECT_EQ(s.node, 0);
  ASSERT_TRUE(ApplyPcboardDat(PcboardDat("14", "00", "3"), s));  // not exactly "0"
  EXPECT_EQ(s.node, 3);
}

TEST(PcboardDat, ShortFileIsAnInputError) {
  DoorSessionRecord s;
  EXPECT_EQ(ErrorNumberOf([&] { ApplyPcboardDat({}, s); }), kErrInputPastEnd);
  EXPECT_EQ(ErrorNumberOf([&] { ApplyPcboardDat(PcboardDat("14", "1", "", false), s); }),
            kErrInputPastEnd);
  EXPECT_EQ(ErrorNumberOf([&] { ApplyPcboardDat(Lines(89, "14"), s); }), kErrInputPastEnd);
}

// ---- PCBOARD.SYS ----

std::string Put(std::string record, std::size_t offset, std::string_view bytes) {
  // Replaces as many bytes as it inserts, so the record keeps its length and later offsets stay
  // valid, provided the text fits inside the record.
  record.replace(offset, bytes.size(), bytes);
  return record;
}

// Low byte first, the reverse of Int16At. -5 gives FB FF, and 300, which is 0x012C, gives 2C 01.
std::string Le16(int v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// Builds a full 128-byte record. `connect` should be five characters, since it fills offsets 18 to
// 22, right before the user record number at 23. The blanks left around the shorter texts are the
// padding that the parser must trim.
std::string PcboardSys(const std::string& connect, char graphics, char port, int userRecord,
                       int minutes) {
  std::string r(128, ' ');
  r = Put(r, 0, "-1 0 -1 0  ");
  r[11] = graphics;
  r = Put(r, 13, "19200");
  r = Put(r, 18, connect);
  r = Put(r, 23, Le16(userRecord));
  r = Put(r, 40, "SECRET");
  r = Put(r, 84, "JOHN Q CALLER");
  r = Put(r, 109, Le16(minutes));
  r[125] = port;
  return r;
}

TEST(PcboardSys, FieldsAtTheirOffsets) {
  DoorSessionRecord s;
  ApplyPcboardSys(PcboardSys(" 9600", 'Y', '2', 3, 45), s);
  EXPECT_EQ(s.graphics, 1);
  EXPECT_EQ(s.portSpeed, 19200);
  EXPECT_EQ(s.connectSpeed, 9600);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.userRecordNumber, 3);
  EXPECT_EQ(s.password, "SECRET");
  EXPECT_EQ(s.userName, "JOHN Q CALLER");
  EXPECT_EQ(s.timeLimit, 45);

  // The same record is filled again with other values, which shows that each field is replaced.
  // The number 0x1234 has two different bytes, so swapping them would be noticed.
  ApplyPcboardSys(PcboardSys("2400 ", 'N', '1', 0x1234, -5), s);
  EXPECT_EQ(s.graphics, 0);
  EXPECT_EQ(s.connectSpeed, 2400);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.userRecordNumber, 0x1234);
  EXPECT_EQ(s.timeLimit, -5);  // signed 16-bit
}

TEST(PcboardSys, LocalMeansNoPortWhateverByte125Says) {
  DoorSessionRecord s;
  ApplyPcboardSys(PcboardSys("Local", 'Y', '1', 1, 60), s);
  EXPECT_EQ(s.connectSpeed, 2400);
  EXPECT_EQ(s.comPort, 0);
  ApplyPcboardSys(PcboardSys("LOCAL", 'Y', '1', 1, 60), s);  // exact text only
  // "LOCAL" is then read as a speed, and text without digits gives 0.
  EXPECT_EQ(s.connectSpeed, 0);
  EXPECT_EQ(s.comPort, 1);
}

TEST(PcboardSys, ShortRecordIsAnInputError) {
  DoorSessionRecord s;
  // One byte short of the record is the closest length that must fail.
  EXPECT_EQ(ErrorNumberOf([&] { ApplyPcboardSys(std::string(127, ' '), s); }), kErrInputPastEnd);
  // The record is still empty, so the length was tested before any field was taken.
  EXPECT_EQ(s.userName, "");
}

// ---- users file ----

TEST(UserRecord, FieldsAtTheirOffsets) {
  // The blanks between the fields stand for their padding: the city comes back without those that
  // fill its 24 bytes.
  std::string r(400, ' ');
  r = Put(r, 25, "ANYTOWN, ST");
  r = Put(r, 61, "555-123-4567");
  r = Put(r, 74, "555-765-4321");
  r = Put(r, 87, "900228");
  r[107] = static_cast<char>(200);  // security level is the byte's value, unsigned
  r = Put(r, 108, Le16(1234));
  r[110] = 23;
  r = Put(r, 111, Le16(17));
  r = Put(r, 113, Le16(300));
  r = Put(r, 185, "911231");
  DoorSessionRecord s;
  ApplyUserRecord(r, s);
  EXPECT_EQ(s.city, "ANYTOWN, ST");
  EXPECT_EQ(s.businessPhone, "555-123-4567");
  EXPECT_EQ(s.homePhone, "555-765-4321");
  EXPECT_EQ(s.lastDateOn, "02/28/90");
  EXPECT_EQ(s.securityLevel, 200);
  EXPECT_EQ(s.timesOn, 1234);
  EXPECT_EQ(s.pageLength, 23);
  EXPECT_EQ(s.uploads, 17);
  EXPECT_EQ(s.downloads, 300);
  EXPECT_EQ(s.expirationDate, "12/31/91");
  r[110] = 0;  // page length 0: no page stops for this caller
  ApplyUserRecord(r, s);
  EXPECT_EQ(s.pageLength, 0);
  // The record is valid apart from its length, so only the missing last byte can cause the error.
  EXPECT_EQ(ErrorNumberOf([&] { ApplyUserRecord(r.substr(0, 399), s); }), kErrInputPastEnd);
}

// ---- DOOR.SYS ----

Lines DoorSys35() {
  // Holds exactly the 35 lines the parser requires. The lines it does not use stay empty, and the
  // index is one less than the line number.
  Lines l(35, "");
  l[0] = "COM1:";
  l[1] = "2400";
  l[2] = "8";
  l[3] = "3";
  l[4] = "N";
  l[9] = "JANE CALLER";
  l[10] = "SOMEWHERE, XX";
  l[11] = "555-111-2222";
  l[12] = "555-333-4444";
  l[13] = "PASSWORD";
  l[14] = "20";
  l[15] = "42";
  l[16] = "03/01/90";
  l[18] = "30";
  l[19] = "GR";
  l[20] = "23";
  l[24] = "12/31/99";
  l[27] = "5";
  l[28] = "6";
  l[32] = "C:\\PCB\\";
  l[34] = "THE SYSOP";
  return l;
}

TEST(DoorSys, AllFieldsOfTheTable) {
  DoorSessionRecord s;
  ApplyDoorSys(DoorSys35(), s);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.connectSpeed, 2400);
  EXPECT_EQ(s.node, 3);
  EXPECT_EQ(s.portSpeed, 2400);
  EXPECT_EQ(s.userName, "JANE CALLER");
  EXPECT_EQ(s.city, "SOMEWHERE, XX");
  EXPECT_EQ(s.homePhone, "555-111-2222");
  EXPECT_EQ(s.businessPhone, "555-333-4444");
  EXPECT_EQ(s.password, "PASSWORD");
  EXPECT_EQ(s.securityLevel, 20);
  EXPECT_EQ(s.timesOn, 42);
  EXPECT_EQ(s.lastDateOn, "03/01/90");
  EXPECT_EQ(s.timeLimit, 30);
  EXPECT_EQ(s.graphics, 1);
  EXPECT_EQ(s.pageLength, 23);
  EXPECT_EQ(s.expirationDate, "12/31/99");
  EXPECT_EQ(s.uploads, 5);
  EXPECT_EQ(s.downloads, 6);
  EXPECT_EQ(s.usersFile, "C:\\PCB\\");
  EXPECT_EQ(s.sysopName, "THE SYSOP");
}

// Each case replaces one line and names the one field to look at. The fields have two integer
// types, so there are two member pointers, of which exactly one is set.
TEST(DoorSys, LineByLineCases) {
  struct Case {
    int line;
    std::string text;
    int16_t DoorSessionRecord::*field16;
    int32_t DoorSessionRecord::*field32;
    long want;
  } cases[] = {
      {1, "COM1:", &DoorSessionRecord::comPort, nullptr, 1},
      {1, "COM1", &DoorSessionRecord::comPort, nullptr, 1},
      {1, "COM2:", &DoorSessionRecord::comPort, nullptr, 2},
      {1, "COM0:", &DoorSessionRecord::comPort, nullptr, 0},
      {1, "COM", &DoorSessionRecord::comPort, nullptr, 0},
      {1, "", &DoorSessionRecord::comPort, nullptr, 0},
      {5, "N", nullptr, &DoorSessionRecord::portSpeed, 2400},  // the connect speed
      {5, "Y", nullptr, &DoorSessionRecord::portSpeed, 19200},
      {5, "38400", nullptr, &DoorSessionRecord::portSpeed, 38400},
      {5, "57600", nullptr, &DoorSessionRecord::portSpeed, 57600},
      {5, "115200", nullptr, &DoorSessionRecord::portSpeed, 115200},
      {5, "", nullptr, &DoorSessionRecord::portSpeed, 0},
      {20, "GR", &DoorSessionRecord::graphics, nullptr, 1},
      {20, "NG", &DoorSessionRecord::graphics, nullptr, 0},
      {20, "gr", &DoorSessionRecord::graphics, nullptr, 0},
      {20, "GR ", &DoorSessionRecord::graphics, nullptr, 0},
      {20, "7E", &DoorSessionRecord::graphics, nullptr, 0},
      {19, "99999", &DoorSessionRecord::timeLimit, nullptr, 32767},
      {19, "44.5", &DoorSessionRecord::timeLimit, nullptr, 44},
      {21, "0", &DoorSessionRecord::pageLength, nullptr, 0},
      {2, "57600", nullptr, &DoorSessionRecord::connectSpeed, 57600},
      {16, "99999", nullptr, &DoorSessionRecord::timesOn, 99999},
  };
  for (const auto& c : cases) {
    Lines l = DoorSys35();
    l[c.line - 1] = c.text;
    DoorSessionRecord s;
    ApplyDoorSys(l, s);
    // The null pointer must not be applied to the record, so the test on field16 picks the valid
    // one, and both results widen to long for the comparison.
    long got = c.field16 ? static_cast<long>(s.*c.field16) : static_cast<long>(s.*c.field32);
    EXPECT_EQ(got, c.want) << "line " << c.line << " \"" << c.text << "\"";
  }
}

TEST(DoorSys, PasswordLosesOneTrailingNulAndItsBlanks) {
  // The texts with a NUL are given with their length, because a string made from the bare literal
  // would end at the NUL. The last case shows that a NUL in the middle is kept.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {std::string("SECRET\0", 7), "SECRET"},
           {"SECRET   ", "SECRET"},
           {std::string("SECRET \0", 8), "SECRET"},
           {std::string("SEC\0RET", 7), std::string("SEC\0RET", 7)}}) {
    Lines l = DoorSys35();
    l[13] = text;
    DoorSessionRecord s;
    ApplyDoorSys(l, s);
    EXPECT_EQ(s.password, want);
  }
}

TEST(DoorSys, FewerThan35LinesIsAnInputError) {
  Lines l = DoorSys35();
  // 34 lines, one too few, though the missing one holds only the sysop's name.
  l.pop_back();
  DoorSessionRecord s;
  EXPECT_EQ(ErrorNumberOf([&] { ApplyDoorSys(l, s); }), kErrInputPastEnd);
  EXPECT_EQ(ErrorNumberOf([&] { ApplyDoorSys({}, s); }), kErrInputPastEnd);
}

// Random bytes through every parser: an input error at most, never a crash (run under the
// sanitizers).
TEST(DropFiles, ArbitraryBytesNeverCrash) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1990);
  auto randomBytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) {
      // One byte in eight is an LF, one a CR and one a digit, and the rest are arbitrary. Evenly
      // random bytes would seldom form lines or numbers, and the parsers would see little beyond
      // one long line.
      int pick = static_cast<int>(rng() % 8);
      c = pick == 0   ? '\n'
          : pick == 1 ? '\r'
          : pick == 2 ? static_cast<char>('0' + rng() % 10)
                      : static_cast<char>(rng());
    }
    return s;
  };
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 599, so records fall on both sides of the 128 and 400 bytes that the
    // binary parsers need.
    std::string bytes = randomBytes(rng() % 600);
    DoorSessionRecord s;
    auto lines = SplitDropLines(bytes);
    // Each attempt has its own try block, so an error in one parser does not keep the next from
    // running.
    try {
      ApplyDoorSys(lines, s);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrInputPastEnd);
    }
    try {
      ApplyPcboardDat(lines, s);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrInputPastEnd);
    }
    try {
      // When this call throws, the next is skipped; that loses nothing, as bytes too short for 128
      // are also too short for 400.
      ApplyPcboardSys(bytes, s);
      ApplyUserRecord(bytes, s);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrInputPastEnd);
    }
    for (const auto& line : lines) {
      // Value16 and Value32 round this result, so it must be a real number whatever the bytes are.
      double v = NumericValue(line);
      EXPECT_FALSE(std::isnan(v));
    }
  }
}

}  // namespace
}  // namespace dex
