/*
 * Runs whole builds inside a throwaway directory and checks their exit status, both output streams
 * and the exact set and bytes of the files left behind. A test writes lists and old files into the
 * directory, then usually goes through the fixture's Run, which gives RunDexBuild a fixed date, a
 * stop flag and a screen over a watched buffer. That buffer collects the screen's output and can
 * call a hook after each write, which is how tests look at the update flag or ask for a stop in
 * mid-build. Two helpers of the builder, the option parser and the path splitter, are also called
 * directly. Buffer, hook and stop flag are shared by the runs of one test, so a test that changes
 * the hook or the flag must put it back before a run that should not see it.
 */
#include "builder/dexbuild.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "builder/nodelist.h"
#include "listing/flag_files.h"
#include "listing/formats.h"
#include "listing/side_file.h"
#include "tests/support/files.h"
#include "tests/support/listing_text.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

using testing::kListingRule;
using testing::ListingEntry;
using testing::Pad;

// Output that runs a hook on everything written so far, so that a test can act at a given
// moment of the build (check a file, ask the build to stop).
class WatchedBuf : public std::streambuf {
 public:
  std::string text;
  // Called after each write with the whole text so far, not just the new part. A search that has
  // matched once therefore matches on later calls too, so hooks either latch their result in a
  // bool or do something that may be repeated.
  std::function<void(const std::string&)> hook;

 protected:
  // No put area is ever set, so a character written singly comes here at once instead of waiting
  // in a buffer, and the hook sees it without a flush.
  int overflow(int c) override {
    if (c != EOF) text += static_cast<char>(c);
    if (hook) hook(text);
    return c;
  }
  // Takes a whole string in one step, so the hook runs once after the string and not once per
  // character. Returning n tells the stream that nothing was left over.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<std::size_t>(n));
    if (hook) hook(text);
    return n;
  }
};

// Gives each test a fresh directory and the means to fill it, build in it and look at the result.
// The lists lie in the same directory as the database, so they appear in the expected file sets
// too.
class DexBuildTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    testing::WriteBytes(PathOf(name), bytes);
  }
  std::string ReadFile(const std::string& name) const { return testing::ReadBytes(PathOf(name)); }
  // Follows symbolic links, so a link counts as present only when its target exists. A test that
  // must see the link itself calls lstat instead.
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat(PathOf(name).c_str(), &st) == 0;
  }
  // Lists subdirectories and names with a leading dot as well, leaving out just "." and "..".
  // Comparing the result with an exact set thus also catches forgotten temporaries and flags, and
  // the set makes the order of readdir irrelevant.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
    return names;
  }

  // Both outputs are emptied first, so a test sees the text of its latest run only. The hook and
  // stop_ are kept from one run to the next. The date is fixed so that the report's "As of" line
  // can be compared.
  int Run(const std::vector<std::string>& args, bool terminal = false) {
    out_.text.clear();
    std::ostream out(&out_);
    err_.str("");
    BuildScreen screen(out, &err_, terminal);
    BuildSettings settings;
    settings.dir = dir_;
    settings.date = "02-16-1990";
    settings.stop = &stop_;
    int status = RunDexBuild(args, screen, settings);
    screen.Finish();
    return status;
  }
  // The listing named by its absolute path, in upper case as a sysop on DOS would type it.
  int Build(const std::string& listingName = "pcb.lst") { return Run({PathOf(listingName)}); }

  testing::TempDir temp_;
  // Initialised from temp_, so temp_ must stay declared above it: members are initialised in the
  // order of their declaration.
  std::string dir_ = temp_.path();
  WatchedBuf out_;
  std::ostringstream err_;
  // Has the type BuildSettings points at. A hook sets it to 1 from inside one of the build's own
  // writes, standing in for the signal handler, and the build notices at its next check.
  volatile std::sig_atomic_t stop_ = 0;
};

// Five boards, out of phone order so that sorting shows. They cover blanks around a modem field,
// bytes above 0x7F, one modem text that belongs in several indexes, a bracketed number after a
// second heading and rule, and a phone much shorter than its 14 columns.
const std::string kListing =
    "   SAMPLE LISTING\r\n" + kListingRule +
    ListingEntry("(415) 555-0001", "Golden Gate BBS  Bob Smith", " 12/24/96-USR ", "24 Hrs") +
    ListingEntry("(201) 555-0002", "\xFE Castle \xFE  Ann Lee", "24 MNP", "8pm-6am \xFB\xFC\xFD") +
    ListingEntry("(415) 555-0000", "Bay Link  Jim Hall", "96-MIC V32", "24 Hrs - 2 Nodes") +
    "OUTSIDE NORTH AMERICA\r\n" + kListingRule +
    ListingEntry("[201] 555-0003", "Unverified  Al King", "12/24", "24 Hrs") +
    ListingEntry("(21", "", "", "");

// One record long: 14 bytes of phone, 60 of name, 62 of hours and 17 of modem make 153. The
// content is meaningless to a build, so finding it again afterwards proves that the old database
// was not touched.
std::string OldDatabase() {
  return std::string(153, 'O');
}

TEST_F(DexBuildTest, BuildsEveryFileByteForByteAndLeavesNothingElse) {
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Build(), kExitBuilt) << out_.text;

  // Sorted by the 14 bytes of phone: (201), "(21" padded, (415)...0000, (415)...0001, [201].
  std::string rnd = ReadFile("dialdex.rnd");
  ASSERT_EQ(rnd.size(), 5u * 153);
  // Counts records from 1, as the index files do: record(3) starts at byte 2 * 153 = 306.
  auto record = [&](int k) { return rnd.substr(static_cast<std::size_t>(k - 1) * 153, 153); };
  EXPECT_EQ(record(2), Pad("(21", 153));
  // The bytes above 0x7F come through unchanged, because this listing is not UTF-8 and so is not
  // converted.
  EXPECT_EQ(record(1), "(201) 555-0002" + Pad("\xFE Castle \xFE  Ann Lee", 60) +
                           Pad("8pm-6am \xFB\xFC\xFD", 62) + Pad("24 MNP", 17));
  EXPECT_EQ(record(3).substr(0, 14), "(415) 555-0000");
  // Byte 136 is where the modem field starts, 14 + 60 + 62. The listing has a blank on either side
  // of this text, and both must be gone.
  EXPECT_EQ(record(4).substr(136), Pad("12/24/96-USR", 17));
  EXPECT_EQ(record(5).substr(0, 14), "[201] 555-0003");

  // An entry is five bytes: the number of the first record of a run, low byte first, then three
  // characters of area code. Records 3 and 4 share 415 and give one entry, while [201] in record 5
  // opens a second 201 because the run was broken. The literal is split after each \x00, since a
  // hex escape would swallow the digits that follow, and the length 20 is given because the text
  // contains zero bytes.
  EXPECT_EQ(ReadFile("areacode.idx"), std::string("\x01\x00"
                                                  "201\x02\x00"
                                                  "21 \x03\x00"
                                                  "415\x05\x00"
                                                  "201",
                                                  20));
  // Two bytes per record number, low byte first. "96-MIC V32" is record 3 and "12/24/96-USR" is
  // record 4, so record 3 turns up again in mic.idx and v32.idx, and record 4 in usr.idx.
  EXPECT_EQ(ReadFile("9600.idx"), std::string("\x03\x00\x04\x00", 4));
  EXPECT_EQ(ReadFile("usr.idx"), std::string("\x04\x00", 2));
  EXPECT_EQ(ReadFile("mic.idx"), std::string("\x03\x00", 2));
  EXPECT_EQ(ReadFile("v32.idx"), std::string("\x03\x00", 2));
  EXPECT_EQ(ReadFile("2400mnp.idx"), std::string("\x01\x00", 2));
  // An index without boards must still be there as a file of no bytes, so existence is checked
  // apart from content.
  for (const char* empty : {"hay.idx", "evi.idx", "tel.idx"}) {
    EXPECT_TRUE(Exists(empty));
    EXPECT_EQ(ReadFile(empty), "") << empty;
  }
  std::string report = ReadFile("pcboard.rpt");
  // Counts the runs of the area code index, not the distinct codes: 201, "21 ", 415 and the
  // bracketed 201 make 4.
  EXPECT_NE(report.find("Covering 4 Area Codes\r\n"), std::string::npos);
  EXPECT_NE(report.find("As of 02-16-1990\r\n"), std::string::npos);
  EXPECT_NE(report.find("PCBOARDS IN DATABASE:" + std::string(28, ' ') + "     5\r\n"),
            std::string::npos);

  // An exact set, so it also proves that UPDATING.NOW and the temporaries are gone and that a
  // build from a PCBoard listing alone makes no dialdex.svc.
  EXPECT_EQ(Files(), (std::set<std::string>{"pcb.lst", "dialdex.rnd", "areacode.idx", "9600.idx",
                                            "usr.idx", "hay.idx", "mic.idx", "evi.idx", "tel.idx",
                                            "v32.idx", "2400mnp.idx", "pcboard.rpt"}));
  EXPECT_EQ(ReadFile("pcb.lst"), kListing);  // the listing is never changed
}

TEST_F(DexBuildTest, PlainOutputIsTheScreensMessagesAsLines) {
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Build(), kExitBuilt);
  const std::string& out = out_.text;
  // Plain output may go to a file or a log, so it must hold no escape sequence, bell or carriage
  // return.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  std::string shown = PathOf("PCB.LST");
  for (char& c : shown)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Pads the label to 69 columns so that the value begins in column 70, the same column the
  // terminal output reaches with ESC[70G.
  auto at70 = [](std::string label, const std::string& value) {
    return Pad(label, 69) + value + "\n";
  };
  // The record count appears once, with its final value 5 set right in seven columns. Running
  // counts would show up here as extra text and break the comparison.
  std::string expected =
      "Checking to see if any nodes are using Dialdex Door...\n" +
      at70("Processing " + shown + " record:", "      5") +  //
      "\n"
      "Sorting ...\n" +
      at70("Creating DIALDEX.RND Line:", "DONE") + at70("Creating Area Code Index:", "DONE") +
      at70("Creating 9600 Baud Index:", "DONE") +
      at70("Creating U.S. Robotics HST Index:", "DONE") +
      at70("Creating Hayes V-Series 9600 Index:", "DONE") +
      at70("Creating Microcom 9600 Index:", "DONE") +
      at70("Creating EVI/Fastcomm 9600 Index:", "DONE") +
      at70("Creating Telebit/Trailblazer/VenTel Index:", "DONE") +
      at70("Creating v.32 Index:", "DONE") + at70("Creating 2400 Baud MNP Index:", "DONE") +
      "\n\n" + at70("Creating On-Line Reports:", "DONE") + "\n\n";
  // The database directory and the banner come before this point, so the comparison starts at the
  // first message of the build proper.
  std::size_t from = out.find("Checking");
  ASSERT_NE(from, std::string::npos) << out;
  EXPECT_EQ(out.substr(from, expected.size()), expected);
  EXPECT_NE(out.find(shown + " still exists.  It is a large file.\n"), std::string::npos);
  EXPECT_NE(out.find("\n\n\n" + std::string(26, ' ') + "DIALDEX conversion complete!\n"),
            std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(DexBuildTest, TerminalOutputDrawsTheScreenInPlace) {
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Run({PathOf("pcb.lst")}, true), kExitBuilt);
  const std::string& out = out_.text;
  // rfind with position 0 can match only at the very start, so this checks that nothing is written
  // before the screen is cleared.
  EXPECT_EQ(out.rfind("\x1b[2J\x1b[1;1H\x1b[?25l", 0), 0u);  // clear, home, hide
  EXPECT_NE(out.find("\x1b[24;1H" + BuildScreen::DoubleRule()), std::string::npos);
  // Rows 14 to 23 become the scrolling region, which keeps the rule on row 24 and everything above
  // row 14 in place while messages scroll.
  EXPECT_NE(out.find("\x1b[14;23r"), std::string::npos);  // the work area
  EXPECT_NE(out.find("Creating Area Code Index:\x1b[70G"), std::string::npos);
  // DONE is drawn over the running count in the same column. With its five blanks it is nine
  // characters wide, enough to cover a seven-character count such as "      5".
  EXPECT_NE(out.find("\x1b[70GDONE     \r\n"), std::string::npos);
  EXPECT_NE(out.find("\x1b[70G      5"), std::string::npos);  // last count drawn
  // The show-cursor sequence is six bytes long and must be the last output, or the shell would be
  // left without a cursor.
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[?25h");         // cursor back
  EXPECT_NE(out.find("complete!\r\n\a"), std::string::npos);
}

TEST_F(DexBuildTest, NoArgumentGivesTheUsageBetweenBellsAndCreatesNothing) {
  // On a terminal the text comes on the screen between two bells. The plain run below finds it on
  // the error stream.
  EXPECT_EQ(Run({}, true), kExitUsage);
  EXPECT_NE(out_.text.find("\r\n\aYou must specify the complete path/filename of the unmodified "
                           "PCBoard listing\r\nput out by Clark Development as a command line "
                           "parameter.\r\n\a"),
            std::string::npos);
  // A word of blanks only is empty once its leading blanks are removed, so it counts as no list at
  // all.
  EXPECT_EQ(Run({"   "}), kExitUsage);
  EXPECT_NE(err_.str().find("You must specify"), std::string::npos);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DexBuildTest, CommandTailIsJoinedTrimmedOnTheLeftAndUpperCased) {
  EXPECT_EQ(ListingPathFromArgs({"  /srv/bbs/my", "list.lst"}), "/SRV/BBS/MY LIST.LST");
  // An empty first word adds only the joining blank, which is trimmed along with the other leading
  // ones. The trailing blank is part of the path and stays.
  EXPECT_EQ(ListingPathFromArgs({"", " pcb.lst "}), "PCB.LST ");
  // A path with a blank, typed in lower case, is found and shown in upper case.
  ::mkdir(PathOf("My Lists").c_str(), 0755);
  WriteFile("My Lists/Pcb.Lst", kListing);
  std::string dir = dir_;
  // Neither word names a file by itself, so the two are joined with a blank to "my lists/pcb.lst".
  // That is then matched without regard to case against "My Lists/Pcb.Lst".
  ASSERT_EQ(Run({dir + "/my", "lists/pcb.lst"}), kExitBuilt) << out_.text;
  EXPECT_EQ(ReadFile("dialdex.rnd").size(), 5u * 153);
  for (char& c : dir)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(out_.text.find("Processing " + dir + "/MY LISTS/PCB.LST record:"), std::string::npos);
}

// Needs a file system that tells upper from lower case; otherwise the second write would replace
// the first file. The two listings hold 0 and 5 boards, so the size of the database shows which
// one was read.
TEST_F(DexBuildTest, OfNamesDifferingInCaseTheOneTypedIsRead) {
  WriteFile("PCB.LST", "header\r\n" + kListingRule);  // an old, empty listing
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Run({PathOf("pcb.lst")}), kExitBuilt);
  EXPECT_EQ(ReadFile("dialdex.rnd").size(), 5u * 153);
  ASSERT_EQ(Run({PathOf("PCB.LST")}), kExitBuilt);
  EXPECT_EQ(ReadFile("dialdex.rnd").size(), 0u);
}

TEST_F(DexBuildTest, BusyNodeStopsTheBuildAndLeavesNoFlag) {
  WriteFile("pcb.lst", kListing);
  WriteFile("dialdex.rnd", OldDatabase());
  WriteFile("node_use.3", "flag");
  EXPECT_EQ(Build(), kExitNodeBusy);
  EXPECT_NE(out_.text.find("\n" + std::string(15, ' ') +
                           "Sorry, but node 3 is reporting Dialdex in use now.\n"),
            std::string::npos);
  EXPECT_NE(err_.str().find("node 3"), std::string::npos);
  // UPDATING.NOW is missing from the set: a flag this run raised itself must come down again when
  // the run is refused.
  EXPECT_EQ(Files(), (std::set<std::string>{"pcb.lst", "dialdex.rnd", "node_use.3"}));
  EXPECT_EQ(ReadFile("dialdex.rnd"), OldDatabase());
}

TEST_F(DexBuildTest, AStaleFlagIsNamedAndClearedOnlyWhenAsked) {
  WriteFile("pcb.lst", kListing);
  WriteFile("dialdex.rnd", OldDatabase());
  WriteFile("NODE_USE.2", "left by a door that hung up");
  WriteFile("precious", "keep me");
  // A flag that is a symbolic link has to be removed as a link. The last check of the test, on the
  // content of "precious", would fail if the removal or any write went through to the target.
  ASSERT_EQ(::symlink(PathOf("precious").c_str(), PathOf("node_use.5").c_str()), 0);
  const std::string stale = "NODE_USE.2 is stale (no door holds it); --clear-stale removes it.\n";

  // Without the option the stale flag still blocks the build. The run only names it and says how
  // to get rid of it, on both streams.
  EXPECT_EQ(Build(), kExitNodeBusy);
  EXPECT_NE(out_.text.find("Sorry, but node 2 is reporting Dialdex in use now.\n" + stale),
            std::string::npos)
      << out_.text;
  EXPECT_NE(err_.str().find(stale), std::string::npos);
  EXPECT_EQ(ReadFile("dialdex.rnd"), OldDatabase());
  EXPECT_TRUE(Exists("NODE_USE.2"));

  ASSERT_EQ(Run({"--clear-stale", PathOf("pcb.lst")}), kExitBuilt) << out_.text;
  EXPECT_NE(out_.text.find("Removed the stale flag NODE_USE.2 (no door held it).\n"
                           "Removed the stale flag node_use.5 (no door held it).\n"),
            std::string::npos)
      << out_.text;
  EXPECT_EQ(Files(), (std::set<std::string>{"pcb.lst", "precious", "dialdex.rnd", "areacode.idx",
                                            "9600.idx", "usr.idx", "hay.idx", "mic.idx", "evi.idx",
                                            "tel.idx", "v32.idx", "2400mnp.idx", "pcboard.rpt"}));
  EXPECT_EQ(ReadFile("precious"), "keep me");
}

TEST_F(DexBuildTest, AFlagADoorHoldsStopsTheBuildEvenWithClearStale) {
  WriteFile("pcb.lst", kListing);
  WriteFile("dialdex.rnd", OldDatabase());
  WriteFile("NODE_USE.1", "stale");
  // Lives until the end of the test, so the flag is held during both passes of the loop.
  HeldFlag door;  // a door inside on node 3
  std::string reason;
  ASSERT_TRUE(door.Raise(PathOf("NODE_USE.3"), NodeFlagText(3), &reason)) << reason;
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    std::vector<std::string> args{PathOf("pcb.lst")};
    if (clear) args.insert(args.begin(), "--clear-stale");
    EXPECT_EQ(Run(args), kExitNodeBusy);
    EXPECT_NE(out_.text.find("Sorry, but node 3 is reporting Dialdex in use now.\n"),
              std::string::npos);
    // While one door is really inside, the message is about that node alone. The stale flag of
    // node 1 is neither mentioned nor, as the file set shows, removed, even with --clear-stale.
    EXPECT_EQ(out_.text.find("stale"), std::string::npos) << out_.text;
    EXPECT_EQ(Files(),
              (std::set<std::string>{"pcb.lst", "dialdex.rnd", "NODE_USE.1", "NODE_USE.3"}));
  }
  EXPECT_EQ(ReadFile("dialdex.rnd"), OldDatabase());
}

TEST_F(DexBuildTest, TheUpdateFlagIsNeverWrittenThroughASymbolicLink) {
  WriteFile("pcb.lst", kListing);
  WriteFile("precious", "keep me");
  ASSERT_EQ(::symlink(PathOf("precious").c_str(), PathOf("UPDATING.NOW").c_str()), 0);
  bool plainFlagWhileParsing = false;
  // The flag is gone again when Build returns, so it has to be looked at in mid-build. lstat looks
  // at the name itself, so a link still standing there would fail the S_ISREG test; a plain file
  // with the right text shows that the link was replaced, not written through.
  out_.hook = [&](const std::string& text) {
    if (text.find("Processing") != std::string::npos && !plainFlagWhileParsing) {
      struct stat st {};
      plainFlagWhileParsing = ::lstat(PathOf("UPDATING.NOW").c_str(), &st) == 0 &&
                              S_ISREG(st.st_mode) && ReadFile("UPDATING.NOW") == UpdateFlagText();
    }
  };
  ASSERT_EQ(Build(), kExitBuilt) << out_.text;
  EXPECT_TRUE(plainFlagWhileParsing);
  EXPECT_FALSE(Exists("UPDATING.NOW"));
  EXPECT_EQ(ReadFile("precious"), "keep me");
}

// The first word that is not an option ends the options, so "--clear-stale" after "pcb.lst" is
// taken as the name of a list. "--" does the same and is dropped itself, which lets a list whose
// name begins with dashes be named.
TEST_F(DexBuildTest, OptionsComeBeforeTheListingsWords) {
  struct Case {
    std::vector<std::string> args;
    bool clearStale;
    std::vector<std::string> words;
  } cases[] = {
      {{"--clear-stale", "my", "list.lst"}, true, {"my", "list.lst"}},
      {{"--clear-stale", "--", "--clear-stale"}, true, {"--clear-stale"}},
      {{"--", "--clear-stale"}, false, {"--clear-stale"}},
      {{"pcb.lst", "--clear-stale"}, false, {"pcb.lst", "--clear-stale"}},
      {{"--clear-stale"}, true, {}},
  };
  for (const Case& c : cases) {
    BuildOptions options = ParseBuildArgs(c.args);
    EXPECT_EQ(options.clearStale, c.clearStale) << c.args[0];
    EXPECT_EQ(options.listingWords, c.words) << c.args[0];
  }
  // An option alone names no list, so this is a usage error and not a request just to clear flags.
  EXPECT_EQ(Run({"--clear-stale"}), kExitUsage);
}

TEST_F(DexBuildTest, TemporariesOfAKilledBuildAreRemovedByTheNext) {
  WriteFile("pcb.lst", kListing);
  // The prefix .dexbuild- marks a file as a build's temporary. Two different targets are used so
  // that the clean-up is seen not to depend on the name in the middle.
  WriteFile(".dexbuild-dialdex.rnd-Ab12Cd", std::string(153 * 3, 'x'));
  WriteFile(".dexbuild-pcboard.rpt-Zz99Yy", "half a report");
  EXPECT_EQ(Build(), kExitBuilt);
  for (const std::string& name : Files()) {
    EXPECT_NE(name.rfind(".dexbuild-", 0), 0u) << "temporary left: " << name;
  }
}

TEST_F(DexBuildTest, AFlagThatStoodBeforeIsLoweredOnlyByACompleteBuild) {
  // A flag left by a build that failed between its renames keeps callers out of a database that
  // may be part old, part new; a refused or failed run must not take it down.
  WriteFile("pcb.lst", kListing);
  WriteFile("UPDATING.NOW", "left by an earlier build");
  WriteFile("node_use.3", "flag");
  EXPECT_EQ(Build(), kExitNodeBusy);
  // Compare BusyNodeStopsTheBuildAndLeavesNoFlag, where a refused run takes down the flag it
  // raised. The difference is only whether the flag stood before the run began.
  EXPECT_TRUE(Exists("UPDATING.NOW"));

  ::unlink(PathOf("node_use.3").c_str());
  WriteFile("pcb.lst", "");
  EXPECT_EQ(Build(), kExitFailed);
  EXPECT_TRUE(Exists("UPDATING.NOW"));

  WriteFile("pcb.lst", kListing);
  EXPECT_EQ(Build(), kExitBuilt);
  EXPECT_FALSE(Exists("UPDATING.NOW"));
}

TEST_F(DexBuildTest, UpdateFlagStandsFromTheNodeScanUntilTheLastRename) {
  WriteFile("pcb.lst", kListing);
  bool flagWhileParsing = false, flagBeforeReport = false;
  // Looks at the flag at two moments: when parsing starts, after the node scan, and when the
  // report is begun, after the last index. Each bool latches at its first success, so later writes
  // no longer read the directory.
  out_.hook = [&](const std::string& text) {
    if (text.find("Processing") != std::string::npos && !flagWhileParsing) {
      flagWhileParsing = ReadFile("UPDATING.NOW") == UpdateFlagText();
    }
    if (text.find("Creating On-Line Reports:") != std::string::npos && !flagBeforeReport) {
      flagBeforeReport = Exists("UPDATING.NOW");
    }
  };
  ASSERT_EQ(Build(), kExitBuilt);
  EXPECT_TRUE(flagWhileParsing);
  EXPECT_TRUE(flagBeforeReport);
  EXPECT_FALSE(Exists("UPDATING.NOW"));
}

TEST_F(DexBuildTest, UnopenableListingNamesThePathAndCreatesNothing) {
  WriteFile("dialdex.rnd", OldDatabase());
  EXPECT_EQ(Build("missing.lst"), kExitFailed);
  std::string shown = PathOf("MISSING.LST");
  for (char& c : shown)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(err_.str().find("cannot open the listing " + shown + ": No such file or directory"),
            std::string::npos)
      << err_.str();
  ::mkdir(PathOf("adir").c_str(), 0755);
  // A directory can be found and even opened, yet it is no listing; the build must fail just as
  // cleanly as for a missing name.
  EXPECT_EQ(Build("adir"), kExitFailed);
  EXPECT_EQ(Files(), (std::set<std::string>{"dialdex.rnd", "adir"}));
  EXPECT_EQ(ReadFile("dialdex.rnd"), OldDatabase());
}

// Failures the builder sees after it has started writing: the old database stays whole, and
// neither temporaries nor the update flag are left behind.
TEST_F(DexBuildTest, FailuresLeaveTheOldDatabaseWholeAndNoTemporaries) {
  std::string bigListing = "header\r\n" + kListingRule;
  std::string entry = ListingEntry("(201) 555-0001", "One", "12", "h");
  // The loop runs from 0 to 32767 inclusive and so adds 32,768 entries, one more than the limit.
  // The entries are identical, which also shows that repeated boards of a PCBoard listing count
  // one by one.
  for (int i = 0; i <= 32767; ++i)
    bigListing += entry;
  struct Case {
    const char* what;
    std::string listing;
    const char* stopAt;  // ask the build to stop once this line has been written
    const char* message;
  } cases[] = {
      {"too many boards", bigListing, nullptr, "more than 32,767 boards"},
      {"empty listing", "", nullptr, "the listing is empty"},
      {"no separator", "text only\r\n", nullptr, "without a separator line"},
      {"interrupted while indexing", kListing, "Creating Area Code Index:", "interrupted"},
      {"interrupted before the renames", kListing, "Creating 2400 Baud MNP Index:", "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The shell's * skips names with a leading dot, so a temporary left by one case stays and
    // makes the file set of the next case fail as well.
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    // Run does not reset the flag, so without this every case after an interrupted one would stop
    // at once.
    stop_ = 0;
    WriteFile("pcb.lst", c.listing);
    WriteFile("dialdex.rnd", OldDatabase());
    WriteFile("pcboard.rpt", "old report");
    const char* stopAt = c.stopAt;
    out_.hook = [&](const std::string& text) {
      if (stopAt != nullptr && text.find(stopAt) != std::string::npos) stop_ = 1;
    };
    EXPECT_EQ(Build(), kExitFailed);
    // The hook refers to stopAt, which ends with this pass of the loop, so it must not outlive the
    // pass.
    out_.hook = nullptr;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    // No file had been put in place yet in any of these cases, so the old set is still consistent
    // and the flag may come down.
    EXPECT_EQ(Files(), (std::set<std::string>{"pcb.lst", "dialdex.rnd", "pcboard.rpt"}));
    EXPECT_EQ(ReadFile("dialdex.rnd"), OldDatabase());
    EXPECT_EQ(ReadFile("pcboard.rpt"), "old report");
  }
}

TEST_F(DexBuildTest, AFailedRenameKeepsTheUpdateFlagUp) {
  WriteFile("pcb.lst", kListing);
  ::mkdir(PathOf("areacode.idx").c_str(), 0755);  // cannot be replaced by a file
  // A rename cannot put a file over a directory, so this step fails. dialdex.rnd has already been
  // replaced by then, which leaves a new database beside old indexes; the flag stays up to keep
  // callers away from that mixture.
  WriteFile("areacode.idx/keep", "x");
  EXPECT_EQ(Build(), kExitFailed);
  EXPECT_NE(err_.str().find("cannot put in place areacode.idx"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("UPDATING.NOW is left in place"), std::string::npos);
  EXPECT_TRUE(Exists("UPDATING.NOW"));
  for (const std::string& name : Files()) {
    EXPECT_NE(name.rfind(".dexbuild-", 0), 0u) << "temporary left: " << name;
  }
}

TEST_F(DexBuildTest, AFailedFirstRenameReplacesNothingAndLowersTheFlag) {
  WriteFile("pcb.lst", kListing);
  ::mkdir(PathOf("dialdex.rnd").c_str(), 0755);
  // dialdex.rnd is the first file to be renamed, so a failure here comes before anything has
  // changed and the flag is lowered, unlike in the test above.
  WriteFile("dialdex.rnd/keep", "x");
  WriteFile("pcboard.rpt", "old report");
  EXPECT_EQ(Build(), kExitFailed);
  EXPECT_NE(err_.str().find("cannot put in place dialdex.rnd"), std::string::npos) << err_.str();
  EXPECT_EQ(Files(), (std::set<std::string>{"pcb.lst", "dialdex.rnd", "pcboard.rpt"}));
  EXPECT_EQ(ReadFile("pcboard.rpt"), "old report");
}

TEST_F(DexBuildTest, ReplacesFilesCopiedFromDosInUpperCase) {
  WriteFile("pcb.lst", kListing);
  // Where case matters, the upper-case names would otherwise stay beside the new lower-case ones
  // and leave two databases in the directory. The old file has two records, so a size of exactly
  // five also rules out that anything was carried over.
  WriteFile("DIALDEX.RND", OldDatabase() + OldDatabase());
  WriteFile("9600.IDX", "old");
  WriteFile("PcBoard.Rpt", "old");
  WriteFile("updating.now", "stale flag");
  ::chmod(PathOf("DIALDEX.RND").c_str(), 0640);
  ASSERT_EQ(Build(), kExitBuilt);
  struct stat st;
  ASSERT_EQ(::stat(PathOf("dialdex.rnd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions are kept
  std::set<std::string> files = Files();
  for (const char* gone : {"DIALDEX.RND", "9600.IDX", "PcBoard.Rpt", "updating.now"}) {
    EXPECT_EQ(files.count(gone), 0u) << gone;
  }
  EXPECT_EQ(ReadFile("dialdex.rnd").size(), 5u * 153);  // exactly this build's boards
  EXPECT_EQ(ReadFile("9600.idx").size(), 4u);
}

TEST_F(DexBuildTest, EmptyDatabaseGivesEmptyIndexesAndACompleteReport) {
  // A header and a rule with no entry below is a valid listing of no boards, whereas a file of no
  // bytes is refused.
  WriteFile("pcb.lst", "header\r\n" + kListingRule);
  ASSERT_EQ(Build(), kExitBuilt) << err_.str();
  EXPECT_EQ(ReadFile("dialdex.rnd"), "");
  EXPECT_EQ(ReadFile("areacode.idx"), "");
  EXPECT_EQ(ReadFile("2400mnp.idx"), "");
  std::string report = ReadFile("pcboard.rpt");
  EXPECT_NE(report.find("Covering 0 Area Codes"), std::string::npos);
  // With no boards the percentages have a total of zero to divide by; they must be printed as
  // 0.00.
  EXPECT_NE(report.find("( 0.00%)\r\n"), std::string::npos);
  std::size_t lines = 0;
  // Counts line ends, stepping two bytes past each "\r\n". The report keeps its 33 lines even when
  // there is nothing to report.
  for (std::size_t p = report.find("\r\n"); p != std::string::npos; p = report.find("\r\n", p + 2))
    ++lines;
  EXPECT_EQ(lines, 33u);
}

TEST_F(DexBuildTest, EarlyEndBuildsTheCompleteBoardsWithAWarning) {
  // The second entry stops after its first line. It is left out with a warning that gives its line
  // number, while the complete board before it is kept and the build still succeeds.
  WriteFile("pcb.lst", "header\r\n" + kListingRule +
                           ListingEntry("(201) 555-0001", "One", "12", "h") +
                           "(202) 555-0002   Two\r\n");
  ASSERT_EQ(Build(), kExitBuilt);
  EXPECT_EQ(ReadFile("dialdex.rnd").size(), 153u);
  EXPECT_NE(out_.text.find("Warning: "), std::string::npos);
  EXPECT_NE(err_.str().find(":6: the listing ends here, inside the entry that begins at line 6"),
            std::string::npos)
      << err_.str();
}

// ---- today's lists ----

const std::string kCsv =
    "bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, location, Modem, "
    "software\n"
    "Acid BBS, Zed, , acid.org , , 2222, , \"Helsinki, , Finland\", , Enigma 1/2\n"
    "Z\xC3\xBCrich, Hans, , z.example.ch, 2323, , , Z\xC3\xBCrich, , Mystic\n"
    "Desert, Bob, , , , , , \"Palm Springs, CA\", 760-330-2600 V.34, AmiExpress\n";
// The first two entries describe one board under two protocols and merge into the CSV's Acid BBS.
// Blue Note is a board of its own, and the Shell entry is nobody's to call and is left out. The
// password is there to prove that it never reaches the side file.
const std::string kSyncterm =
    "[Acid BBS]\nAddress=acid.org\nConnectionType=Telnet\nPassword=secret\n"
    "[Acid BBS (SSH)]\nAddress=acid.org\nConnectionType=SSH\nPort=2222\n"
    "[Blue Note]\nAddress=blue.example\nConnectionType=RLogin\n"
    "[Local]\nAddress=/bin/sh\nConnectionType=Shell\n";

// The number at the end of the first line is the CRC-16 of the text after that line, without the
// closing \x1A, so the body has to be complete before the header can be written. The nodes are one
// with a phone number, one with only an Internet address and one that takes mail only.
std::string Nodelist() {
  const std::string rest =
      "Zone,1,North_America,Canada_and_USA,Joe_Zone,1-204-555-0100,9600,CM,V32B,V42B\r\n"
      ",1,Ansi_Art,Winnipeg_MB,Ann,-Unpublished-,300,ITN:art.example:2323\r\n"
      ",2,Mail_Only,Winnipeg_MB,Carl,1-204-555-0102,9600,MO\r\n";
  Crc16 crc;
  crc.Add(rest);
  return ";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : " +
         std::to_string(crc.value()) + "\r\n" + rest + "\x1A";
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char above 0x7F may be;
  // hence the cast to unsigned char.
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Eleven boards result: five from the PCBoard listing, three from the CSV, one from the SyncTERM
// directory and two from the nodelist. The other four entries are two merged into Acid BBS and two
// left out.
TEST_F(DexBuildTest, AllFourFormatsBuildTogetherWithTheSideFile) {
  WriteFile("pcb.lst", kListing);
  WriteFile("bbslist.csv", kCsv);
  WriteFile("syncterm.lst", kSyncterm);
  WriteFile("nodelist.003", Nodelist());
  ASSERT_EQ(Run({PathOf("pcb.lst"), PathOf("bbslist.csv"), PathOf("syncterm.lst"),
                 PathOf("nodelist.003")}),
            kExitBuilt)
      << out_.text << err_.str();
  const std::string rnd = ReadFile("dialdex.rnd");
  ASSERT_EQ(rnd.size() % 153, 0u);
  std::vector<std::string> phones, names;
  for (std::size_t at = 0; at < rnd.size(); at += 153) {
    phones.push_back(rnd.substr(at, 14));
    names.push_back(std::string(TrimRight(std::string_view(rnd).substr(at + 14, 60))));
  }
  // The PCBoard boards and the ones with numbers by phone; those without one together, by name.
  EXPECT_EQ(phones, (std::vector<std::string>{"(201) 555-0002", "(204) 555-0100", Pad("(21", 14),
                                              "(415) 555-0000", "(415) 555-0001", "(760) 330-2600",
                                              "Internet only ", "Internet only ", "Internet only ",
                                              "Internet only ", "[201] 555-0003"}));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.begin() + 10),
            (std::vector<std::string>{"Acid BBS - Zed", "Ansi Art - Ann", "Blue Note",
                                      "Z\x81rich - Hans"}));

  // The side file belongs to this dialdex.rnd and holds each record's services and sources.
  const SideFile side = DecodeSideFile(ReadFile("dialdex.svc"), "DIALDEX.SVC");
  // The size and fingerprint of the database are stored in the header, so a side file can be told
  // from one that was made for another dialdex.rnd.
  EXPECT_TRUE(SideFileBelongsTo(side.header, rnd.size(), DatabaseFingerprint(rnd)));
  ASSERT_EQ(side.records.size(), rnd.size() / 153);
  // The lists stand in the order of the command line. The first number of each SideSource below is
  // a position in this list, counted from 0.
  EXPECT_EQ(side.lists,
            (std::vector<SideList>{{ListKind::kPcboard, Upper(PathOf("pcb.lst"))},
                                   {ListKind::kGuideCsv, Upper(PathOf("bbslist.csv"))},
                                   {ListKind::kSyncterm, Upper(PathOf("syncterm.lst"))},
                                   {ListKind::kNodelist, Upper(PathOf("nodelist.003"))}}));
  const SideRecord& acid = side.records[6];
  // The CSV leaves the Telnet port blank, which gives the standard 23. SSH on port 2222 is named
  // by both the CSV and the SyncTERM directory, but appears once.
  EXPECT_EQ(acid.services, (std::vector<Service>{{ServiceProtocol::kTelnet, 23, "acid.org"},
                                                 {ServiceProtocol::kSsh, 2222, "acid.org"}}));
  EXPECT_EQ(acid.sources,
            (std::vector<SideSource>{{1, 2, ""}, {2, 1, "Acid BBS"}, {2, 5, "Acid BBS (SSH)"}}));
  EXPECT_EQ(side.records[7].sources, (std::vector<SideSource>{{3, 3, "1:1/1"}}));
  EXPECT_EQ(side.records[0].sources, (std::vector<SideSource>{{0, 6, ""}}));  // the PCBoard line
  EXPECT_TRUE(side.records[0].services.empty());
  EXPECT_EQ(ReadFile("dialdex.svc").find("secret"), std::string::npos);

  const std::string report = ReadFile("pcboard.rpt");
  // Acid BBS, Ansi Art, Blue Note and the Zurich board are reachable over the Internet: 4 of 11 is
  // 36.36%. The other 7 have a number, 63.64%.
  EXPECT_NE(report.find("PCBOARDS IN DATABASE:" + std::string(28, ' ') +
                        "    11\r\n"
                        "  Reachable over the Internet:" +
                        std::string(19, ' ') + "     4" +
                        "    (36.36%)\r\n"
                        "        With a Dial-Up Number:" +
                        std::string(19, ' ') + "     7" +
                        "    (63.64%)\r\n\r\n\r\nPCBOARDS SUPPORTING\r\n"),
            std::string::npos)
      << report;
  // 201, 204, "21 ", 415, 760 and 201 again: the boards without a number are no area code.
  EXPECT_NE(report.find("Covering 6 Area Codes\r\n"), std::string::npos);
  // One five-byte entry more than the six codes in the report: the run of boards without a number
  // has an entry in the index but is not counted as an area code.
  EXPECT_EQ(ReadFile("areacode.idx").size(), 7u * 5);
  EXPECT_NE(out_.text.find("Processing " + Upper(PathOf("nodelist.003")) + " record:"),
            std::string::npos);
  EXPECT_NE(out_.text.find(Upper(PathOf("bbslist.csv")) +
                           " is UTF-8 text: it was converted to code page 437.\n"),
            std::string::npos);
  // These are the SyncTERM Shell entry and the nodelist's mail-only node.
  EXPECT_NE(out_.text.find("Left out 2 entries not for callers"), std::string::npos);
  // These are the two Acid BBS entries of the SyncTERM directory.
  EXPECT_NE(out_.text.find("Merged 2 entries into the boards they list again."), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(DexBuildTest, APcboardOnlyBuildWritesNoSideFileAndRemovesAnOldOne) {
  WriteFile("pcb.lst", kListing);
  WriteFile("bbslist.csv", kCsv);
  ASSERT_EQ(Run({PathOf("bbslist.csv")}), kExitBuilt) << out_.text;
  EXPECT_TRUE(Exists("dialdex.svc"));
  // Now two side files stand there, one from the build above and one in DOS upper case. Both must
  // go, since neither describes the database the next build makes.
  WriteFile("DIALDEX.SVC", "copied from elsewhere");
  ASSERT_EQ(Build(), kExitBuilt);
  EXPECT_FALSE(Exists("dialdex.svc"));
  EXPECT_FALSE(Exists("DIALDEX.SVC"));
  std::string report = ReadFile("pcboard.rpt");
  EXPECT_EQ(report.find("Internet"), std::string::npos);
  EXPECT_EQ(out_.text.find("SVC"), std::string::npos);
}

TEST_F(DexBuildTest, TheOldSideFileGoesBeforeTheDatabaseIsReplaced) {
  // A rename that fails after the old side file was removed leaves the flag up: the old database
  // no longer has its side file, and no database ever stands beside another build's side file.
  WriteFile("pcb.lst", kListing);
  WriteFile("dialdex.svc", "an earlier build's side file");
  ::mkdir(PathOf("dialdex.rnd").c_str(), 0755);
  WriteFile("dialdex.rnd/keep", "x");
  EXPECT_EQ(Build(), kExitFailed);
  EXPECT_FALSE(Exists("dialdex.svc"));
  // In AFailedFirstRenameReplacesNothingAndLowersTheFlag the same rename fails and the flag comes
  // down. Here the side file has already been removed, so the directory is no longer as it was.
  EXPECT_TRUE(Exists("UPDATING.NOW"));
  EXPECT_NE(err_.str().find("UPDATING.NOW is left in place"), std::string::npos) << err_.str();
}

TEST_F(DexBuildTest, EachArgumentIsOneListAndSeveralWordsOnePathOnlyWhenThatIsClear) {
  temp_.Enter();  // "y" below is a name in the directory
  WriteFile("a.lst", kListing);
  WriteFile("b.csv", kCsv);
  ::mkdir(PathOf("My Lists").c_str(), 0755);
  WriteFile("My Lists/pcb.lst", kListing);
  // Two lists, each a word.
  EXPECT_EQ(ListPathsFromWords({PathOf("a.lst"), PathOf("b.csv")}, nullptr),
            (std::vector<std::string>{PathOf("a.lst"), PathOf("b.csv")}));
  // A quoted path with a blank is one word; typed as two words it is still found, as on DOS.
  EXPECT_EQ(ListPathsFromWords({PathOf("My Lists/pcb.lst")}, nullptr),
            (std::vector<std::string>{PathOf("My Lists/pcb.lst")}));
  // Neither word names a file, but joined with a blank they do, so one path comes back instead of
  // two.
  EXPECT_EQ(ListPathsFromWords({PathOf("My"), "Lists/pcb.lst"}, nullptr),
            (std::vector<std::string>{PathOf("My Lists/pcb.lst")}));
  // Words that each name a file, and joined name one too: dexbuild cannot tell.
  WriteFile("x", kListing);
  WriteFile("y", kListing);
  WriteFile("x y", kListing);
  std::string ambiguous;
  // An empty result alone would not tell an unclear command line from one without lists; the
  // joined path in ambiguous does.
  EXPECT_TRUE(ListPathsFromWords({"x", "y"}, &ambiguous).empty());
  EXPECT_EQ(ambiguous, "x y");
  EXPECT_EQ(Run({"x", "y"}), kExitUsage);
  EXPECT_NE(err_.str().find("is it 2 lists or one path with blanks? Quote a path with blanks"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(Exists("dialdex.rnd"));
  // A word that names nothing: the message says how the words are taken.
  EXPECT_EQ(Run({PathOf("a.lst"), PathOf("missing.csv")}), kExitFailed);
  EXPECT_NE(err_.str().find("cannot open the listing " + Upper(PathOf("missing.csv")) +
                            ": No such file or directory (each word of the command line is one "
                            "list: quote a path with blanks)"),
            std::string::npos)
      << err_.str();
  // One missing list fails the whole run, though a.lst by itself could have been built.
  EXPECT_FALSE(Exists("dialdex.rnd"));
}

TEST_F(DexBuildTest, FormatIsForcedOrTold) {
  WriteFile("list.txt", kCsv);
  // A forced format replaces recognition: the same file that builds as CSV below fails when read
  // as a PCBoard listing.
  EXPECT_EQ(Run({"--format", "pcboard", PathOf("list.txt")}), kExitFailed);  // no separator line
  EXPECT_NE(err_.str().find("it is none of the lists dexbuild reads"), std::string::npos);
  // The option takes its value after an equals sign as well as in the next word.
  EXPECT_EQ(Run({"--format=csv", PathOf("list.txt")}), kExitBuilt) << out_.text;
  // An unknown format name is a fault of the command line, not of the list, hence the usage
  // status.
  EXPECT_EQ(Run({"--format", "xml", PathOf("list.txt")}), kExitUsage);
  EXPECT_NE(err_.str().find("unknown list format \"xml\""), std::string::npos);
  WriteFile("notes.txt", "Some notes of mine,\nnothing like a list.\n");
  EXPECT_EQ(Run({PathOf("notes.txt")}), kExitFailed);
  EXPECT_NE(err_.str().find("(a PCBoard listing, the Telnet & Dial-Up BBS Guide's CSV, a SyncTERM "
                            "dialing directory, an FTN nodelist)"),
            std::string::npos)
      << err_.str();
}

TEST_F(DexBuildTest, TheFirstLineNamesTheDatabaseDirectory) {
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Build(), kExitBuilt);
  // The line shows the directory with its links resolved, and the temporary directory may itself
  // be reached through a link. Given a null buffer, realpath allocates the result, which the
  // caller has to free.
  char* real = ::realpath(dir_.c_str(), nullptr);
  const std::string first = "Database directory: " + std::string(real) + "\n";
  std::free(real);
  EXPECT_EQ(out_.text.substr(0, first.size()), first);
  ASSERT_EQ(Run({PathOf("pcb.lst")}, /*terminal=*/true), kExitBuilt);
  // Row 13 lies just above the scrolling region that starts at row 14, so the line stays in view
  // during the build. It is placed by position, so the newline is cut off for the comparison.
  EXPECT_NE(out_.text.find("\x1b[13;1H" + first.substr(0, first.size() - 1)), std::string::npos);
}

TEST_F(DexBuildTest, ADirectoryThatCannotBeUsedIsNamedWithTheReason) {
  WriteFile("pcb.lst", kListing);
  out_.text.clear();
  std::ostream out(&out_);
  err_.str("");
  // Run fixes the directory to dir_, so this test sets up its own screen and settings to name
  // another one.
  BuildScreen screen(out, &err_, false);
  BuildSettings settings;
  settings.dir = dir_ + "/nowhere";
  int status = RunDexBuild({PathOf("pcb.lst")}, screen, settings);
  screen.Finish();
  EXPECT_EQ(status, kExitFailed);
  EXPECT_NE(err_.str().find("cannot read the database directory " + dir_ +
                            "/nowhere: No such file or directory; nothing was changed."),
            std::string::npos)
      << err_.str();
}

TEST_F(DexBuildTest, TheEraseNoteIsOnlyForAListingTheSysopMayErase) {
  WriteFile("pcb.lst", kListing);
  ASSERT_EQ(Build(), kExitBuilt);
  const std::string note = Upper(PathOf("pcb.lst")) + " still exists.  It is a large file.";
  EXPECT_NE(out_.text.find(note), std::string::npos);
  EXPECT_NE(out_.text.find("Erase it if you no longer have any use for it.\n"), std::string::npos);

  // The sample of the installed documentation.
  ::mkdir(PathOf("share").c_str(), 0755);
  WriteFile("share/pcboard.lst", kListing);
  out_.text.clear();
  std::ostream out(&out_);
  {
    // The inner block ends the screen's life before the text is checked.
    BuildScreen screen(out, &err_, false);
    BuildSettings settings;
    settings.dir = dir_;
    // The listing lies inside the folder given as the installed documentation, and that alone
    // suppresses the erase note; the closing message still appears.
    settings.installedDocDir = PathOf("share");
    ASSERT_EQ(RunDexBuild({PathOf("share/pcboard.lst")}, screen, settings), kExitBuilt);
  }
  EXPECT_EQ(out_.text.find("still exists"), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("\n\n\n" + std::string(26, ' ') + "DIALDEX conversion complete!\n"),
            std::string::npos);

  // A pipe, and today's lists, which a nightly rebuild reads again.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The whole listing is written before anything reads the pipe, so it must fit the pipe's buffer
  // or this write would block. The write end is then closed, because the build reads until the end
  // of input and would otherwise wait for ever.
  ASSERT_EQ(::write(pipeFds[1], kListing.data(), kListing.size()),
            static_cast<ssize_t>(kListing.size()));
  ::close(pipeFds[1]);
  ASSERT_EQ(Run({"/dev/fd/" + std::to_string(pipeFds[0])}), kExitBuilt) << err_.str();
  ::close(pipeFds[0]);
  EXPECT_EQ(out_.text.find("still exists"), std::string::npos);
  WriteFile("bbslist.csv", kCsv);
  ASSERT_EQ(Run({PathOf("bbslist.csv")}), kExitBuilt);
  EXPECT_EQ(out_.text.find("still exists"), std::string::npos);
}

TEST_F(DexBuildTest, AUtf8ListingIsConvertedAndSaysSo) {
  // A dash takes three bytes in UTF-8 and an accented letter two, so fields cut by bytes would be
  // shifted to the right of them.
  const std::string utf8 =
      "   SAMPLE LISTING \xE2\x80\x94 UTF-8\r\n" + kListingRule +
      ListingEntry("(415) 555-0001", "Z\xC3\xBCrich BBS      Hans M\xC3\xBCller", "12/24",
                   "24 Hrs \xE2\x80\x93 Caf\xC3\xA9");
  WriteFile("pcb.lst", utf8);
  ASSERT_EQ(Build(), kExitBuilt);
  // The columns are counted in characters: the sysop's name stays where the listing put it.
  EXPECT_EQ(ReadFile("dialdex.rnd"), "(415) 555-0001" +
                                         Pad("Z\x81rich BBS      Hans M\x81ller", 60) +
                                         Pad("24 Hrs - Caf\x82", 62) + Pad("12/24", 17));
  EXPECT_NE(out_.text.find(Upper(PathOf("pcb.lst")) +
                           " is UTF-8 text: it was converted to code page 437.\n"),
            std::string::npos);
  // Being UTF-8 does not make a PCBoard listing one of the formats that need a side file.
  EXPECT_FALSE(Exists("dialdex.svc"));
}

}  // namespace
}  // namespace dex
