/*
 * Runs ReadDoorConfig and InitDoor over a fake platform inside a temporary directory and checks
 * what they leave behind. A test writes a configuration file and a drop file, most of them built
 * by the helper functions, then calls Start, which turns a SessionEnd into a status and a log
 * line. The checks then compare the session record, the local screen, the bytes the caller
 * received and the lines the fake opened. Files and fake settings must be in place before Start,
 * and in the tables after StartAfresh, which replaces the objects that hold the settings.
 */
#include "kit/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/error.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/drop_files.h"
#include "kit/session.h"
#include "tests/support/fake_platform.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test runs in a fresh temporary directory, the way the door runs in the board's, with the
// objects of one session over a fake platform.
class StartupTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Relative names in the tests and in the configuration resolve against the current directory,
    // so this comes before a test writes its first file.
    temp_.Enter();
    dir_ = temp_.path();
  }

  testing::FakePlatform& fake() { return kit_->platform; }
  Console& console() { return kit_->console; }
  SerialPort& line() { return kit_->line; }
  ScreenModel& screen() { return kit_->screen; }
  DoorSessionRecord& session() { return kit_->console.DoorSession; }

  // A case of a table starts like a new door: new objects (no line, no session, an empty
  // screen) and an empty directory.
  void StartAfresh() {
    // References taken earlier from fake(), session() or screen() dangle after this, so a case
    // fetches them again.
    kit_ = std::make_unique<testing::KitObjects>();
    ClearDir();
  }
  // Empties the test directory (the process stays in it).
  void ClearDir() {
    // Only the children go; dir_ itself must survive because it is the process's current
    // directory.
    for (const auto& e : fs::directory_iterator(dir_))
      fs::remove_all(e.path());
  }

  // Makes missing parent directories and replaces a file that is already there. Binary mode keeps
  // CR LF and raw record bytes exactly as given, and the temporary stream closes at the end of its
  // statement, so the bytes are written out before start-up reads them.
  static void Write(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The end follows the last line too: {"a", "b"} with CR LF gives a CR LF b CR LF. A test that
  // wants an unterminated last line cuts it off afterwards.
  static std::string Join(const Lines& lines, const std::string& end) {
    std::string out;
    for (const auto& l : lines)
      out += l + end;
    return out;
  }

  // ReadDoorConfig then InitDoor; the status the session ended with, or -1 when it went on.
  int Start(const std::string& config = "DOOR.CFG") {
    // Cleared first, so a start that succeeds does not show the message of the one before it.
    failure_.clear();
    try {
      // The order matters: InitDoor works from the directory and drop kind that the configuration
      // put in the session. Only SessionEnd is caught, so a test that expects an Error calls the
      // two functions itself.
      ReadDoorConfig(console(), config);
      InitDoor(console());
    } catch (const SessionEnd& end) {
      failure_ = end.logLine;
      return end.status;
    }
    return -1;
  }
  // The log line of the end of the last Start (the start-up failure's message), or empty.
  const std::string& StartupFailureMessage() const { return failure_; }

  // The local screen as 25 trimmed rows.
  std::vector<std::string> Screen() {
    // Takes in the status rows as well as the window, so comparing the whole vector also proves
    // that nothing else was drawn.
    std::vector<std::string> rows;
    for (int r = 0; r < kScreenRows; ++r)
      rows.push_back(screen().RowText(r));
    return rows;
  }

  testing::TempDir temp_;
  fs::path dir_;
  // Declared after temp_, so the session objects are destroyed before the temporary directory
  // object.
  std::unique_ptr<testing::KitObjects> kit_ = std::make_unique<testing::KitObjects>();
  std::string failure_;
};

// ---- PCBoard files ----

std::string Le16(int v) {
  // Low byte first: 45 gives 2D 00 and 400 gives 90 01. The braces build the string from two
  // characters, so a zero byte is kept and the result is two bytes long.
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

std::string PcboardDat(const std::string& version, const std::string& line90,
                       const std::string& line91) {
  Lines l(91, "0");
  l[0] = version;
  l[1] = "SYSOP NAME";
  l[28] = "PCB\\MAIN\\USERS";  // as DOS writes it; backslashes are separators
  l[89] = line90;
  l[90] = line91;
  std::string out;
  for (const auto& line : l)
    out += line + "\r\n";
  return out;
}

// Builds the fixed 128-byte record; offsets count from 0. Each replacement must be as long as the
// field it covers or the later fields shift, which is why connect is passed as five characters, "
// 9600" or "Local".
std::string PcboardSys(const std::string& connect, char port, int userRecord) {
  std::string r(128, ' ');
  r[11] = 'Y';
  r.replace(13, 5, "19200");
  r.replace(18, 5, connect);
  // The record number counts from 1: record 3 starts at byte (3 - 1) * 400 = 800 of the users
  // file.
  r.replace(23, 2, Le16(userRecord));
  r.replace(40, 6, "SECRET");
  r.replace(84, 13, "JOHN Q CALLER");
  r.replace(109, 2, Le16(45));
  r[125] = port;
  return r;
}

// Builds one 400-byte record of the users file. The length must stay exact, since records are
// found by multiplying; the city therefore replaces as many blanks as it has characters.
std::string UserRecord(const std::string& city, char pageLength) {
  std::string r(400, ' ');
  r.replace(25, city.size(), city);
  r.replace(61, 12, "555-123-4567");
  r.replace(74, 12, "555-765-4321");
  // Dates are stored as year, month, day without separators: 900228 must come out in the session
  // as 02/28/90.
  r.replace(87, 6, "900228");
  r[107] = 20;
  r.replace(108, 2, Le16(77));
  // A raw byte, not digits: 23 is stored as the single value 23.
  r[110] = pageLength;
  r.replace(111, 2, Le16(3));
  r.replace(113, 2, Le16(4));
  r.replace(185, 6, "911231");
  return r;
}

// ---- DOOR.SYS as today's packages write it: 52 lines ----

Lines DoorSys52(const std::string& port, const std::string& speed, const std::string& node,
                const std::string& locked, const std::string& graphics, const std::string& date,
                const std::string& boardDir) {
  Lines l = {port,
             speed,
             "8",
             node,
             locked,
             "Y",
             "N",
             "Y",
             "Y",
             "Jane Caller",
             "Anytown, ST",
             "555-111-2222",
             "",
             "",
             "50",
             "12",
             date,
             "2700",
             "45",
             graphics,
             "24",
             "N",
             "1,2,3",
             "1",
             date,
             "7",
             "Z",
             "3",
             "9",
             "0",
             "9999",
             "01/01/70",
             boardDir,
             boardDir,
             "The Sysop",
             "Jane",
             "00:00",
             "Y",
             "N",
             "Y",
             "7",
             "0",
             date,
             "03:10",
             "02:00",
             "9999",
             "0",
             "10",
             "20",
             "",
             "0",
             "0"};
  return l;
}

TEST_F(StartupTest, MissingConfigurationFileShowsItsPathWaitsAndEnds) {
  // The port is open and the session was not local before: the message must stay local.
  ASSERT_NO_THROW(line().ComOpen(0, 2400, 0, 0));
  // Set to the opposite of the expected result, so the check for 1 below proves that the failure
  // path itself made the session local.
  session().local = 0;
  EXPECT_EQ(Start("MISSING.CFG"), 1);
  EXPECT_EQ(Screen()[2], "Could Not Read MISSING.CFG");
  EXPECT_EQ(screen().cursorRow(), 2);  // no line break after the path
  // "Could Not Read " takes 15 columns and MISSING.CFG 11, so the cursor rests at column 26.
  EXPECT_EQ(screen().cursorCol(), 26);
  // The pause runs on the fake clock, in milliseconds: about five seconds pass there without the
  // test waiting for them.
  EXPECT_GE(fake().clock, 5000);
  EXPECT_LT(fake().clock, 6000);
  EXPECT_EQ(fake().CallerReceived(), "");
  EXPECT_EQ(session().local, 1);
  // The BBS's log gets the path looked in and the system's reason.
  EXPECT_EQ(StartupFailureMessage(),
            "Could Not Read MISSING.CFG: " + (fs::current_path() / "MISSING.CFG").string() +
                ": No such file or directory");
}

TEST_F(StartupTest, ConfigurationFoundWhateverTheCaseOfItsName) {
  Write("door.cfg", "drop\r\nThe Board\r\n0\r\n");
  // The door upper-cases its command tail, absolute paths included.
  std::string upper = (dir_ / "door.cfg").string();
  // The directories above the file are upper-cased too, so the lookup has to match each part of
  // the path, not just the last name. The cast is needed because toupper is undefined for a
  // negative char.
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NO_THROW(ReadDoorConfig(console(), upper));  // no start-up failure
  EXPECT_EQ(session().dropDir, "drop");
  EXPECT_EQ(session().boardName, "The Board");
  EXPECT_EQ(session().dropKind, 0);
  // Reading the configuration leaves the session local; it becomes remote only when InitDoor opens
  // a line.
  EXPECT_EQ(session().local, 1);
}

// Every failure of the start-up table: the message on the local screen only, then the end.
TEST_F(StartupTest, FailureMessagesReachTheLocalScreenOnly) {
  struct Case {
    const char* what;
    // Takes the fixture as an argument because the fake exists anew for each case and must be
    // reached after StartAfresh.
    std::function<void(StartupTest&)> setup;
    int messageRow;
    std::string message;
    int linesOpened;
    // What the BBS's log gets after the message: the path looked in and the system's reason.
    std::string why = "";
  } cases[] = {
      {"no PCBOARD.DAT", [](StartupTest&) { Write("DOOR.CFG", "PCB\r\nB\r\n1\r\n"); }, 2,
       "Could Not Read PCBOARD.DAT", 0, "PCB/PCBOARD.DAT: No such file or directory"},
      {"wrong version",
       [](StartupTest&) {
         // The third line of the configuration picks the drop file: 0 for DOOR.SYS, 1 for the
         // PCBoard files, 2 for DOOR32.SYS.
         Write("DOOR.CFG", "PCB\r\nB\r\n1\r\n");
         Write("PCB/PCBOARD.DAT", PcboardDat("PCBOARD 15.0", "0", ""));
       },
       1, "Wrong Version Of PCBOARD.DAT!", 0},
      {"no PCBOARD.SYS",
       [](StartupTest&) {
         Write("DOOR.CFG", "PCB\r\nB\r\n1\r\n");
         Write("PCB/PCBOARD.DAT", PcboardDat("PCBOARD 14.5", "0", ""));
       },
       2, "Could Not Read PCBOARD.SYS", 0, "PCB/PCBOARD.SYS: No such file or directory"},
      {"PCBOARD.SYS is a directory",
       [](StartupTest&) {
         Write("DOOR.CFG", "PCB\r\nB\r\n1\r\n");
         Write("PCB/PCBOARD.DAT", PcboardDat("PCBOARD 14.5", "0", ""));
         // The lower-case name shows in the expected log line: a path that was found is logged as
         // it is on disk, while a missing one is logged as it was asked for.
         fs::create_directories("PCB/pcboard.sys");
       },
       2, "Could Not Read PCBOARD.SYS", 0, "PCB/pcboard.sys: Is a directory"},
      {"no DOOR.SYS", [](StartupTest&) { Write("DOOR.CFG", "BBS\r\nB\r\n0\r\n"); }, 2,
       "Could Not Read DOOR.SYS", 0, "BBS/DOOR.SYS: No such file or directory"},
      {"COM3 has no device",
       [](StartupTest&) {
         // COM3: fails before a line is opened, so the count stays 0. In the next case the device
         // opens and then refuses 600, so the count is 1 and the line has to be closed again.
         Write("DOOR.CFG", "BBS\r\nB\r\n0\r\n");
         Write("BBS/DOOR.SYS",
               Join(DoorSys52("COM3:", "2400", "1", "N", "GR", "01/01/90", "."), "\r\n"));
       },
       2, "Could Not Initialize Communications Port", 0},
      {"speed the device does not take",
       [](StartupTest& t) {
         t.fake().line->acceptsAnySpeed = false;
         Write("DOOR.CFG", "BBS\r\nB\r\n0\r\n");
         Write("BBS/DOOR.SYS",
               Join(DoorSys52("COM1:", "600", "1", "N", "GR", "01/01/90", "."), "\r\n"));
       },
       2, "Could Not Initialize Communications Port", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh();
    // Must follow StartAfresh, which would throw away both the files and the fake's settings.
    c.setup(*this);
    int64_t clockBefore = fake().clock;
    int opensBefore = fake().linesOpened;

    EXPECT_EQ(Start(), 1);
    // One message row and blanks elsewhere: the status line must not have been drawn yet.
    std::vector<std::string> want(kScreenRows, "");
    want[c.messageRow] = c.message;
    EXPECT_EQ(Screen(), want);
    // Unlike the missing configuration file, these messages end with a line break, so the cursor
    // is at the start of the next row.
    EXPECT_EQ(screen().cursorRow(), c.messageRow + 1);
    EXPECT_EQ(screen().cursorCol(), 0);
    EXPECT_EQ(screen().At(c.messageRow, 0).attr, 0x0E);  // the kit's bright yellow
    EXPECT_EQ(fake().CallerReceived(), "");
    EXPECT_EQ(fake().linesOpened - opensBefore, c.linesOpened);
    EXPECT_EQ(fake().clock, clockBefore);  // these end at once, without waiting
    EXPECT_EQ(session().local, 1);
    EXPECT_FALSE(line().ComIsOpen());
    // The reason starts with a relative path, so joining it to the current directory gives the
    // absolute path the log must show. Cases without a reason log the bare message.
    EXPECT_EQ(StartupFailureMessage(),
              c.why.empty() ? c.message : c.message + ": " + (fs::current_path() / c.why).string());
  }
}

TEST_F(StartupTest, PcboardSessionOnNode2ReadsTheCallersUserRecord) {
  Write("door.cfg", "PCB\r\nThe Board\r\n1\r\n");
  Write("PCB/PCBOARD.DAT", PcboardDat("PCBOARD 14.5", "1", "2"));
  // The port digit 1 with a numeric connect speed makes a remote session; the 3 selects the third
  // user record.
  Write("PCB/PCBOARD.SYS", PcboardSys(" 9600", '1', 3));
  // Record 3 is bytes 800-1199; its neighbours must not leak into the session.
  Write("PCB/main/users", UserRecord("WRONG ONE", 5) + UserRecord("WRONG TWO", 6) +
                              UserRecord("RIGHT TOWN", 23) + UserRecord("WRONG FOUR", 7));
  ASSERT_EQ(Start(), -1);
  const auto& s = session();
  EXPECT_EQ(s.node, 2);
  EXPECT_EQ(s.sysopName, "SYSOP NAME");
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.connectSpeed, 9600);
  EXPECT_EQ(s.portSpeed, 19200);
  EXPECT_EQ(s.userName, "JOHN Q CALLER");
  EXPECT_EQ(s.timeLimit, 45);
  EXPECT_EQ(s.city, "RIGHT TOWN");
  EXPECT_EQ(s.pageLength, 23);
  EXPECT_EQ(s.lastDateOn, "02/28/90");
  EXPECT_EQ(s.expirationDate, "12/31/91");
  EXPECT_EQ(s.local, 0);
  EXPECT_EQ(s.startClock, "12:00");
  EXPECT_EQ(s.crlf, "\r\n");
  EXPECT_EQ(s.clearSequence, "\x1b[2J");
  EXPECT_EQ(fake().linesOpened, 1);
  // The line runs at the port speed of 19200, not at the 9600 the caller connected with.
  EXPECT_EQ(fake().line->speed, 19200);
  // The only thing the caller gets from start-up is the screen clear.
  EXPECT_EQ(fake().CallerReceived(), "\x1b[2J");
  // The status line is on the bottom rows, the window is clear.
  EXPECT_EQ(screen().RowText(23).substr(0, 24), " 2 ( 9600) JOHN Q CALLER");
  // Rows 0 to kWindowLastRow belong to the door's own output, so a leftover start-up message there
  // would show up as a failure.
  for (int r = 0; r <= kWindowLastRow; ++r)
    EXPECT_EQ(screen().RowText(r), "") << r;
  EXPECT_EQ(StartupFailureMessage(), "");
}

TEST_F(StartupTest, LocalPcboardSessionWithoutUsersFile) {
  Write("DOOR.CFG", "PCB\r\nThe Board\r\n1\r\n");
  Write("PCB/PCBOARD.DAT", PcboardDat("14", "0", ""));
  // The port digit is 1, yet the session must be local on port 0: "Local" in the speed field wins
  // over the port. The connect speed then reads 2400.
  Write("PCB/PCBOARD.SYS", PcboardSys("Local", '1', 1));
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(session().local, 1);
  EXPECT_EQ(session().comPort, 0);
  EXPECT_EQ(session().connectSpeed, 2400);
  EXPECT_EQ(session().node, 0);
  // The users file named in PCBOARD.DAT does not exist here. That is no start-up failure: the
  // details it would have given stay empty or zero.
  EXPECT_EQ(session().city, "");
  EXPECT_EQ(session().pageLength, 0);
  EXPECT_EQ(fake().linesOpened, 0);
  EXPECT_EQ(fake().CallerReceived(), "");
}

// A local session is the sysop at a terminal: the BBS's log says that one started, and one whose
// standard input is no terminal (the caller's socket or pipe, under a drop file that names no
// port) is refused before anything is drawn, with what to set instead.
TEST_F(StartupTest, ALocalSessionNeedsTheSysopsTerminal) {
  struct Case {
    const char* what;
    const char* config;
    std::string file, bytes;
  } cases[] = {
      {"DOOR.SYS COM0:", "BBS\r\nB\r\n0\r\n", "BBS/DOOR.SYS",
       Join(DoorSys52("COM0:", "2400", "1", "N", "GR", "01/01/90", "."), "\r\n")},
      {"PCBOARD.SYS Local", "PCB\r\nB\r\n1\r\n", "PCB/PCBOARD.SYS", PcboardSys("Local", '1', 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool terminal : {true, false}) {
      StartAfresh();
      Write("DOOR.CFG", c.config);
      // Only the PCBoard case reads this; for DOOR.SYS the configuration points to the other
      // directory.
      Write("PCB/PCBOARD.DAT", PcboardDat("14", "0", ""));
      Write(c.file, c.bytes);
      if (!terminal) fake().noSysopTerminal = "standard input is a socket";
      if (terminal) {
        EXPECT_EQ(Start(), -1);
        EXPECT_EQ(fake().logged,
                  Lines{"local session: the keyboard of this terminal is the sysop's"});
        continue;
      }
      EXPECT_EQ(Start(), 1);
      EXPECT_EQ(StartupFailureMessage(),
                "the drop file names no port (a local session), but standard input is a socket: "
                "a local session is the sysop at a terminal; when the BBS starts the door with "
                "the caller on standard input and output, set DIALDEX_LINE=stdio");
      // The refusal comes before drawing, so unlike the other failures it leaves no message on the
      // screen; only the log line carries it.
      EXPECT_EQ(Screen(), std::vector<std::string>(kScreenRows, ""));
      EXPECT_EQ(fake().linesOpened, 0);
      EXPECT_TRUE(fake().logged.empty());
    }
  }
  // DIALDEX_LINE names the caller's line: no local session, whatever standard input is.
  StartAfresh();
  Write("DOOR.CFG", "BBS\r\nB\r\n0\r\n");
  Write("BBS/DOOR.SYS", Join(DoorSys52("COM0:", "2400", "1", "N", "GR", "01/01/90", "."), "\r\n"));
  fake().noSysopTerminal = "standard input is a socket";
  // The drop file still says COM0: and standard input is still a socket. The named line alone
  // turns the refusal into a remote session.
  fake().namedLine = "stdio";
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(session().local, 0);
}

TEST_F(StartupTest, UsersFileEndingBeforeTheCallersRecordLeavesDetailsEmpty) {
  Write("DOOR.CFG", "PCB\r\nThe Board\r\n1\r\n");
  Write("PCB/PCBOARD.DAT", PcboardDat("14", "0", ""));
  Write("PCB/PCBOARD.SYS", PcboardSys("Local", '0', 2));
  // Record 2 needs bytes 400 to 799, and this file is 799 bytes long, one short. The incomplete
  // record must be ignored as a whole, not used in part.
  Write("PCB/MAIN/USERS", UserRecord("ONLY ONE", 23) + std::string(399, ' '));
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(session().city, "");
  EXPECT_EQ(session().pageLength, 0);
}

TEST_F(StartupTest, ShortDropFilesAreInputErrors) {
  Write("DOOR.CFG", "BBS\r\nThe Board\r\n0\r\n");
  Lines l = DoorSys52("COM1:", "2400", "1", "N", "GR", "01/01/90", ".");
  l.resize(34);
  Write("BBS/DOOR.SYS", Join(l, "\r\n"));
  ReadDoorConfig(console(), "DOOR.CFG");
  try {
    InitDoor(console());
    ADD_FAILURE() << "InitDoor went on";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrInputPastEnd);
  }
  EXPECT_EQ(session().local, 1);
  // The drop file is read to its end before the line is opened, so a short one never touches the
  // port.
  EXPECT_EQ(fake().linesOpened, 0);

  Write("DOOR.CFG", "PCB\r\nThe Board\r\n1\r\n");
  Write("PCB/PCBOARD.DAT", PcboardDat("14", "0", ""));
  // Cuts the 128-byte record at 100, before the time limit at offset 109 and the port at 125.
  Write("PCB/PCBOARD.SYS", PcboardSys("Local", '0', 2).substr(0, 100));
  ReadDoorConfig(console(), "DOOR.CFG");
  try {
    InitDoor(console());
    ADD_FAILURE() << "InitDoor went on";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrInputPastEnd);
  }
  // One line only, so the board name is already missing and ReadDoorConfig itself runs past the
  // end.
  Write("DOOR.CFG", "PCB\r\n");
  try {
    ReadDoorConfig(console(), "DOOR.CFG");
    ADD_FAILURE() << "ReadDoorConfig went on";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kErrInputPastEnd);
  }
}

// DOOR.SYS in the shapes today's BBS packages write: each one must start a session.
TEST_F(StartupTest, ModernDoorSysStartsASession) {
  struct Case {
    const char* what;
    Lines lines;
    std::string lineEnd;
    bool finalEnd;
    bool lockProbe;  // DUMMYLOK.DAT in the directory of line 33
    int16_t comPort, node, graphics;
    int32_t connect, port;
    std::string date;
    std::string firstBytes;  // what the caller receives from start-up
  } cases[] = {
      {"CR LF, COM1:, 57600 on lines 2 and 5, absolute directory without the lock probe",
       DoorSys52("COM1:", "57600", "2", "57600", "GR", "12/23/26", "@/sbbs/data/"), "\r\n", true,
       false, 1, 0, 1, 57600, 57600, "12/23/26", "\x1b[2J"},
      {"LF only, dashes in dates, DOS-style relative directory with the lock probe",
       DoorSys52("COM1:", "38400", "3", "38400", "GR", "12-23-26", "DATA\\"), "\n", true, true, 1,
       3, 1, 38400, 38400, "12-23-26", "\x1b[2J"},
      {"COM1 without the colon, no graphics, no line end after the last line",
       DoorSys52("COM1", "38400", "1", "N", "NG", "12/23/26", "@/wwiv/data"), "\r\n", false, true,
       1, 1, 0, 38400, 38400, "12/23/26", "\x0c"},
      {"locked port Y on COM2", DoorSys52("COM2:", "2400", "4", "Y", "GR", "03/03/90", "."), "\r\n",
       true, true, 2, 4, 1, 2400, 19200, "03/03/90", "\x1b[2J"},
      {"COM0: local session", DoorSys52("COM0:", "57600", "1", "57600", "GR", "12/23/26", "."),
       "\r\n", true, false, 0, 0, 1, 57600, 57600, "12/23/26", ""},
  };
  // A copy, since the loop below rewrites the lines that begin with @.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh();
    for (auto& l : c.lines) {
      if (l.rfind("@", 0) == 0) l = dir_.string() + l.substr(1);  // absolute, under the test dir
    }
    std::string boardDir = c.lines[32];
    std::string bytes = Join(c.lines, c.lineEnd);
    // With CR LF this takes two bytes off, leaving the last line without an end; it must still
    // count as a line.
    if (!c.finalEnd) bytes.resize(bytes.size() - c.lineEnd.size());
    Write("door.cfg", "bbs\r\nThe Board\r\n0\r\n");
    Write("bbs/door.sys", bytes);
    fs::create_directories(dir_ / "data");
    if (c.lockProbe) {
      // The drop file says DATA with a backslash, but the directory on disk is the lower-case
      // data. Start-up must bridge both differences, while the test writes the probe under its
      // real name.
      std::string probeDir = boardDir == "DATA\\" ? "data" : boardDir;
      Write(probeDir + "/dummylok.dat", "");
    }

    ASSERT_EQ(Start(), -1);
    const auto& s = session();
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.node, c.node);
    EXPECT_EQ(s.graphics, c.graphics);
    EXPECT_EQ(s.connectSpeed, c.connect);
    EXPECT_EQ(s.portSpeed, c.port);
    EXPECT_EQ(s.lastDateOn, c.date);
    EXPECT_EQ(s.expirationDate, c.date);
    EXPECT_EQ(s.userName, "Jane Caller");
    EXPECT_EQ(s.timeLimit, 45);
    EXPECT_EQ(s.pageLength, 24);
    EXPECT_EQ(s.sysopName, "The Sysop");
    EXPECT_EQ(s.usersFile, boardDir);
    EXPECT_EQ(s.local, c.comPort == 0 ? 1 : 0);
    EXPECT_EQ(fake().CallerReceived(), c.firstBytes);
    // A local session opens no line, so there is no line speed to compare.
    if (c.comPort != 0) {
      EXPECT_EQ(fake().line->speed, c.port);
    }
  }
}

// Terminals that speak UTF-8 leave the cursor where it was at ESC [2J: for them the clear homes
// it too, and every other caller gets today's bytes.
TEST_F(StartupTest, AUtf8CallersScreenClearAlsoHomesTheCursor) {
  for (auto [charset, clear] : {std::pair{CallerCharset::kCp437, "\x1b[2J"},
                                std::pair{CallerCharset::kUtf8, "\x1b[2J\x1b[H"}}) {
    StartAfresh();
    // Set before Start, because the clear sequence is settled and sent during start-up.
    fake().line->charset = charset;
    Write("door.cfg", "bbs\r\nThe Board\r\n0\r\n");
    // The extra line end adds an empty line after the 52nd, which must do no harm.
    Write("bbs/door.sys",
          Join(DoorSys52("COM1:", "57600", "2", "57600", "GR", "12/23/26", "."), "\r\n") + "\r\n");
    ASSERT_EQ(Start(), -1);
    EXPECT_EQ(session().clearSequence, clear);
    EXPECT_EQ(fake().CallerReceived(), clear);
  }
}

TEST_F(StartupTest, CarrierLossAfterStartUpEndsThroughLostCarrier) {
  Write("DOOR.CFG", "BBS\r\nThe Board\r\n0\r\n");
  Write("BBS/DOOR.SYS",
        Join(DoorSys52("COM1:", "57600", "1", "57600", "GR", "12/23/26", "."), "\r\n"));
  ASSERT_EQ(Start(), -1);
  fake().CallerHangsUp();
  try {
    // Start-up has already succeeded, so it is this send that meets the lost carrier. It ends the
    // session with status 0, where start-up failures end with 1.
    console().ConsoleWrite("hello");
    ADD_FAILURE() << "the send went on without a carrier";
  } catch (const SessionEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(session().local, 1);
}

// ---- DOOR32.SYS and DIALDEX_LINE: which line the caller is on ----

std::string D32(const std::string& comm, const std::string& handle, const std::string& node = "3") {
  return StartupTest::Join(
      {comm, handle, "38400", "Some BBS", "5", "Jane Caller", "Jane", "50", "45", "1", node},
      "\r\n");
}

std::string DoorSys(const std::string& port) {
  return StartupTest::Join(DoorSys52(port, "38400", "1", "N", "GR", "01/01/90", "."), "\r\n");
}

TEST_F(StartupTest, TheCallersLineFromDoor32SysAndDialdexLine) {
  using D = Platform::Descriptor;
  const std::string lineTwo = "DOOR32.SYS line 2 (comm handle) is ";
  const std::string no2 =
      ", not a connected socket (comm type 2); set DIALDEX_LINE to the caller's line";
  const std::map<std::string, D> kinds = {
      {"socket", D::kSocket}, {"tty", D::kTerminal}, {"pipe", D::kOther}};
  // want: "line NAME (SOURCE)" (a session on that named line), "local", or "fails: MESSAGE".
  struct Case {
    // The cases follow one rule. A named line wins over whatever the drop file says, even COM3:,
    // which has no device. Otherwise type 2 needs a socket, type 1 a socket or a terminal, and
    // type 0 falls back to a local session when the handle is neither.
    const char* what;
    // kind is the third configuration line, named is DIALDEX_LINE, and fd describes the one open
    // descriptor as number and kind, or is empty when none is open.
    std::string kind, file, text, named, fd, want;
  } cases[] = {
      {"socket, comm 2", "2", "DOOR32.SYS", D32("2", "5"), "", "5 socket",
       "line fd:5 (DOOR32.SYS line 2)"},
      {"socket, comm 0", "2", "door32.sys", D32("0", "5"), "", "5 socket",
       "line fd:5 (DOOR32.SYS line 2)"},
      {"tty, comm 1", "2", "DOOR32.SYS", D32("1", "6"), "", "6 tty",
       "line fd:6 (DOOR32.SYS line 2)"},
      {"no handle, comm 0", "2", "DOOR32.SYS", D32("0", "-1"), "", "", "local"},
      {"pipe, comm 0", "2", "DOOR32.SYS", D32("0", "0"), "", "0 pipe", "local"},
      {"no handle, comm 2", "2", "DOOR32.SYS", D32("2", "-1"), "", "",
       "fails: " + lineTwo + "\"-1\"" + no2},
      {"closed, comm 2", "2", "DOOR32.SYS", D32("2", "7"), "", "",
       "fails: " + lineTwo + "\"7\"" + no2},
      {"tty, comm 2", "2", "DOOR32.SYS", D32("2", "6"), "", "6 tty",
       "fails: " + lineTwo + "\"6\"" + no2},
      {"pipe, comm 1", "2", "DOOR32.SYS", D32("1", "4"), "", "4 pipe",
       "fails: " + lineTwo +
           "\"4\", not a connected socket or a terminal (comm type 1); set DIALDEX_LINE to "
           "the caller's line"},
      {"DIALDEX_LINE, 2 and -1", "2", "DOOR32.SYS", D32("2", "-1"), "tcp:[::1]:4000", "",
       "line tcp:[::1]:4000 (DIALDEX_LINE)"},
      {"DIALDEX_LINE over a socket", "2", "DOOR32.SYS", D32("2", "5"), "stdio", "5 socket",
       "line stdio (DIALDEX_LINE)"},
      {"DIALDEX_LINE, COM0:", "0", "DOOR.SYS", DoorSys("COM0:"), "stdio", "",
       "line stdio (DIALDEX_LINE)"},
      {"DIALDEX_LINE, COM3:", "0", "DOOR.SYS", DoorSys("COM3:"), "fd:9", "",
       "line fd:9 (DIALDEX_LINE)"},
      {"DIALDEX_LINE, Local", "1", "PCBOARD.SYS", PcboardSys("Local", '0', 1), "stdio", "",
       "line stdio (DIALDEX_LINE)"},
      {"kind 0 reads DOOR32.SYS", "0", "DOOR32.SYS", D32("0", "-1", "9"), "", "", "local"},
      {"kind 2, no DOOR32.SYS", "2", "DOOR.SYS", DoorSys("COM1:"), "", "",
       "fails: Could Not Read DOOR32.SYS: BBS/DOOR32.SYS: No such file or directory"},
      {"malformed line", "2", "DOOR32.SYS", D32("2", "5", "node 3"), "", "5 socket",
       "fails: DOOR32.SYS line 11 (node number) is \"node 3\", not a node number (0 to 32767)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh();
    fake().namedLine = c.named;
    fake().descriptors.clear();
    if (!c.fd.empty()) {
      // For "5 socket", stoi stops at the blank and gives 5, and the text after the blank looks up
      // the kind. A word missing from the map throws instead of passing unnoticed.
      fake().descriptors[std::stoi(c.fd)] = kinds.at(c.fd.substr(c.fd.find(' ') + 1));
    }
    fake().namedLinesOpened.clear();
    Write("DOOR.CFG", "BBS\r\nThe Board\r\n" + c.kind + "\r\n");
    // Kind 1 reads PCBOARD.DAT before PCBOARD.SYS, so without it the case would fail early.
    if (c.kind == "1") Write("BBS/PCBOARD.DAT", PcboardDat("PCBOARD 14.5", "0", ""));
    Write("BBS/" + c.file, c.text);
    int opensBefore = fake().linesOpened;
    std::size_t sentBefore = fake().CallerReceived().size();

    int status = Start();
    bool fails = c.want.rfind("fails: ", 0) == 0;
    bool named = c.want.rfind("line ", 0) == 0;
    EXPECT_EQ(status, fails ? 1 : -1);
    // Local sessions and failed starts both end with 1; only an opened line clears it.
    EXPECT_EQ(session().local, named ? 0 : 1);
    EXPECT_EQ(fake().namedLinesOpened,
              named ? std::vector<std::string>{c.want.substr(5)} : std::vector<std::string>{});
    EXPECT_EQ(fake().linesOpened - opensBefore, named ? 1 : 0);
    // A file that cannot be read: the BBS's log gets the path looked in, made absolute.
    std::string logged = fails ? c.want.substr(7) : "";
    // Puts the current directory in after the colon and blank, so BBS/DOOR32.SYS becomes an
    // absolute path. Messages without a path are left alone.
    if (std::size_t at = logged.find(": BBS/"); at != std::string::npos)
      logged.replace(at + 2, 0, fs::current_path().string() + "/");
    EXPECT_EQ(StartupFailureMessage(), logged);
    if (fails) {
      EXPECT_EQ(fake().CallerReceived().size(), sentBefore);
    }
  }
}

TEST_F(StartupTest, ANamedLineThatCannotBeOpenedSaysWhy) {
  Write("DOOR.CFG", "BBS\r\nThe Board\r\n2\r\n");
  // Type 2 with handle -1 would fail by itself; the named line replaces it, so the failure seen is
  // the one from opening that line.
  Write("BBS/DOOR32.SYS", D32("2", "-1"));
  fake().namedLine = "tcp:127.0.0.1:5000";
  fake().namedLineFailure = "Connection refused";
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(StartupFailureMessage(),
            "Could Not Initialize Communications Port: tcp:127.0.0.1:5000 (DIALDEX_LINE): "
            "Connection refused");
  EXPECT_EQ(session().local, 1);
  EXPECT_FALSE(line().ComIsOpen());
}

TEST_F(StartupTest, Door32SysSessionOnItsNodeWithTheDefaultsForWhatItLacks) {
  Write("DOOR.CFG", "BBS\r\nThe Board\r\n2\r\n");
  // The lower-case name is found although DOOR32.SYS is what start-up asks for.
  Write("BBS/door32.sys", D32("2", "5", "4"));
  fake().descriptors = {{5, Platform::Descriptor::kSocket}};
  ASSERT_EQ(Start(), -1);
  const auto& s = session();
  EXPECT_EQ(s.node, 4);  // as it stands: no DUMMYLOK.DAT needed
  EXPECT_EQ(s.local, 0);
  EXPECT_EQ(s.connectSpeed, 38400);
  EXPECT_EQ(s.userName, "Jane Caller");
  // DOOR32.SYS has no line for the page length or the sysop's name, so 23 and "Sysop" are the
  // defaults.
  EXPECT_EQ(s.pageLength, 23);
  EXPECT_EQ(s.sysopName, "Sysop");
  EXPECT_EQ(fake().CallerReceived(), "\x1b[2J");
  EXPECT_EQ(screen().RowText(23).substr(0, 22), " 4 (38400) Jane Caller");
}

}  // namespace
}  // namespace dex
