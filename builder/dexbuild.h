// dexbuild: turns a PCBoard listing into dialdex.rnd, its nine indexes and pcboard.rpt.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "builder/screen.h"

namespace dex {

// Exit statuses.
inline constexpr int kExitBuilt = 0;
inline constexpr int kExitFailed = 1;    // the listing or the files: nothing was changed
inline constexpr int kExitUsage = 2;     // no listing named
inline constexpr int kExitNodeBusy = 3;  // a caller is inside the door on some node

struct BuildSettings {
  std::string dir = ".";  // the door's directory: the database, indexes and flag files
  std::string date;       // the report's date, MM-DD-YYYY; empty = today
  // Set (by a signal handler) to stop the build; checked between records and at every wait
  // for the listing.
  const volatile std::sig_atomic_t* stop = nullptr;
  // The read end of a pipe that handler writes a byte to after setting stop (-1: none), so that
  // a wait for a quiet listing (a pipe, a FIFO without a writer) ends at once.
  int stopWakeFd = -1;
};

// The command line: options first ("--" ends them), then the words of the listing's path.
struct BuildOptions {
  bool clearStale = false;  // --clear-stale: remove node flags that no door holds, then build
  std::vector<std::string> listingWords;
};
BuildOptions ParseBuildArgs(const std::vector<std::string>& args);

// The listing path as the builder takes it: the words of the command line joined with single
// blanks, leading blanks removed, in upper case.
std::string ListingPathFromArgs(const std::vector<std::string>& args);

// The short usage for --help.
std::string HelpText();

// Runs one build from the banner to the closing messages. args are the command-line words
// after the program name (options included).
int RunDexBuild(const std::vector<std::string>& args, BuildScreen& screen,
                const BuildSettings& settings);

}  // namespace dex
