// dexbuild: turns the lists of boards named on its command line (PCBoard listings, the Telnet &
// Dial-Up BBS Guide's CSV, SyncTERM dialing directories, FTN nodelists) into dialdex.rnd, its
// nine indexes, pcboard.rpt and, when a list of today's formats is among them, the side file
// dialdex.svc.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "builder/screen.h"
#include "listing/side_file.h"

namespace dex {

// Exit statuses.
inline constexpr int kExitBuilt = 0;
inline constexpr int kExitFailed = 1;    // the lists or the files: nothing was changed
inline constexpr int kExitUsage = 2;     // no list named, or a command line dexbuild cannot take
inline constexpr int kExitNodeBusy = 3;  // a caller is inside the door on some node

struct BuildSettings {
  std::string dir = ".";  // the door's directory: the database, indexes and flag files
  std::string date;       // the report's date, MM-DD-YYYY; empty = today
  // Set (by a signal handler) to stop the build; checked between records and at every wait
  // for a list.
  const volatile std::sig_atomic_t* stop = nullptr;
  // The read end of a pipe that handler writes a byte to after setting stop (-1: none), so that
  // a wait for a quiet list (a pipe, a FIFO without a writer) ends at once.
  int stopWakeFd = -1;
  // Whether the blocks of the files a build replaced are freed by a child process after the
  // build, so that dexbuild's caller does not wait for them (dexbuild itself; not a process that
  // builds more than once).
  bool releaseInBackground = false;
  // The installed documentation folder (PREFIX/share/doc/dialdex), whose sample listing gets no
  // note to erase it; empty: none known.
  std::string installedDocDir;
};

// The command line: options first ("--" ends them), then the lists.
struct BuildOptions {
  bool clearStale = false;  // --clear-stale: remove node flags that no door holds, then build
  std::optional<ListKind> format;  // --format NAME: every list read as that format
  std::string badOption;           // an option dexbuild does not take, or a bad --format name
  std::vector<std::string> listingWords;
};
BuildOptions ParseBuildArgs(const std::vector<std::string>& args);

// The words of the command line joined with single blanks, leading blanks removed, in upper
// case: a path as dexbuild shows it.
std::string ListingPathFromArgs(const std::vector<std::string>& args);

// The lists the words name, as typed. Each word is one list (a path with blanks is quoted, so
// it comes as one word), with one exception kept from DOS, where a command tail was one path:
// several words that do not each name an existing file but that, joined with single blanks,
// name one, are that one path. When the words each name a file and joined name one too,
// dexbuild cannot tell which is meant: *ambiguous is set to the joined path and nothing is
// returned.
std::vector<std::string> ListPathsFromWords(const std::vector<std::string>& words,
                                            std::string* ambiguous);

// The short usage for --help.
std::string HelpText();

// Runs one build from the banner to the closing messages. args are the command-line words
// after the program name (options included).
int RunDexBuild(const std::vector<std::string>& args, BuildScreen& screen,
                const BuildSettings& settings);

}  // namespace dex
