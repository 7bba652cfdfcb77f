#include "builder/dexbuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "builder/indexes.h"
#include "builder/output_file.h"
#include "builder/parser.h"
#include "builder/report.h"
#include "builder/stop_request.h"
#include "listing/flag_files.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "listing/paths.h"

namespace dex {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The update flag, raised before the node scan and lowered when the build ends (or is refused).
class UpdateFlag {
 public:
  explicit UpdateFlag(const std::string& dir) {
    // A flag left in another case (copied from DOS) is the one to reuse, so there is only one.
    stoodBefore_ = !EntriesMatchingNoCase(dir, kUpdateFlagFile).empty();
    path_ = FlagPath(dir, kUpdateFlagFile);
    std::string reason;
    int fd = OpenFlagFile(path_, &reason);
    if (fd < 0) {
      throw Error(kErrPathAccess,
                  std::string("cannot create the update flag ") + kUpdateFlagFile + ": " + reason);
    }
    bool ok = WriteFlagText(fd, UpdateFlagText());
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      // A flag that stood before keeps callers out of a database that may be mixed: its name
      // is what counts, so it stays even when its text could not be written.
      if (!stoodBefore_) ::unlink(path_.c_str());
      throw Error(err == ENOSPC ? kErrDiskFull : kErrDeviceIo,
                  std::string("cannot write the update flag ") + kUpdateFlagFile + ": " +
                      std::strerror(err) + "; nothing was changed.");
    }
  }
  ~UpdateFlag() { Lower(); }
  UpdateFlag(const UpdateFlag&) = delete;
  UpdateFlag& operator=(const UpdateFlag&) = delete;

  // A flag that stood before this run (a build that failed between its renames, or one that was
  // killed) keeps callers out of a database that may be part old, part new: only a complete
  // build takes it down.
  void Lower(bool buildComplete = false) {
    if (!raised_) return;
    raised_ = false;
    if (stoodBefore_ && !buildComplete) return;
    ::unlink(path_.c_str());
  }
  // Leaves the flag in place for good: the database may be half replaced.
  void Keep() { raised_ = false; }

 private:
  std::string path_;
  bool raised_ = true;
  bool stoodBefore_ = false;
};

// One build at a time in a directory: a second one would take the update flag down under the
// first when it ends, and its renames could mix with the first one's. The lock is the
// directory's own (flock), so a killed build leaves none behind.
class BuildLock {
 public:
  explicit BuildLock(const std::string& dir)
      : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // A directory that cannot be locked (a file system without flock) builds as before.
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      exclusive_ = true;
    } else if (errno == EWOULDBLOCK) {
      held_ = false;
    }
  }
  ~BuildLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  bool held() const { return held_; }
  // Whether no other build can be running here (the lock was really taken).
  bool exclusive() const { return exclusive_; }

 private:
  int fd_;
  bool held_ = true;
  bool exclusive_ = false;
};

// Temporaries that a killed build left (".dexbuild-NAME-XXXXXX", about 5 MB each). Only called
// while this build holds the directory's lock, so none of them belongs to a running build.
void RemoveLeftoverTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.rfind(".dexbuild-", 0) == 0) leftovers.emplace_back(name);
  }
  ::closedir(d);
  for (const std::string& name : leftovers) {
    std::string leftover = JoinPath(dir, name);
    struct stat st {};
    if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(leftover.c_str());
  }
}

// A node-in-use flag found in the directory: its name as found and whether a door holds it.
struct NodeFlagFound {
  std::string name;
  FlagHolder holder;
  std::string node() const { return name.substr(std::string_view(kNodeFlagPrefix).size()); }
};

// Every node-in-use flag of the directory, in byte order of the names. Names match NODE_USE.*
// without regard to case.
std::vector<NodeFlagFound> FindNodeFlags(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    throw Error(kErrPathAccess, "cannot read the directory " + dir +
                                    " to check the nodes: " + std::strerror(errno));
  }
  std::vector<std::string> names;
  const std::string prefix = kNodeFlagPrefix;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() > prefix.size() && EqualsNoCaseAscii(name.substr(0, prefix.size()), prefix)) {
      names.emplace_back(name);
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<NodeFlagFound> found;
  for (std::string& name : names) {
    FlagHolder holder = FlagHolderOf(JoinPath(dir, name));
    found.push_back({std::move(name), holder});
  }
  return found;
}

// The flag that stops the build, if any: the first one a door holds (or that cannot be told),
// else the first stale one. With clearStale the stale ones are removed instead; one that a door
// raised again meanwhile stops the build after all.
std::optional<NodeFlagFound> FlagStoppingTheBuild(const std::string& dir, bool clearStale,
                                                  BuildScreen& screen) {
  std::vector<NodeFlagFound> flags = FindNodeFlags(dir);
  for (const NodeFlagFound& f : flags) {
    if (f.holder != FlagHolder::kNone) return f;
  }
  if (flags.empty()) return std::nullopt;
  if (!clearStale) return flags.front();
  screen.PrintLine();
  for (NodeFlagFound& f : flags) {
    std::string reason;
    switch (RemoveStaleFlag(JoinPath(dir, f.name), &reason)) {
      case StaleRemoval::kRemoved:
        screen.PrintLine("Removed the stale flag " + f.name + " (no door held it).");
        break;
      case StaleRemoval::kHeld:
        f.holder = FlagHolder::kDoor;
        return f;
      case StaleRemoval::kFailed:
        throw Error(kErrPathAccess, "cannot remove the stale flag " + f.name + ": " + reason +
                                        "; nothing was changed.");
    }
  }
  return std::nullopt;
}

StopRequest StopOf(const BuildSettings& settings) {
  return StopRequest{settings.stop, settings.stopWakeFd};
}

void CheckStop(const BuildSettings& settings) {
  StopOf(settings).Check();
}

// The command tail joined and trimmed on the left, in the case it was typed.
std::string TypedTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  return std::string(TrimLeft(tail));
}

// Opens a FIFO the way a pipeline expects it: the open waits for the FIFO's writer (a writer
// that came after a build had refused and gone would wait for ever). A repeating timer cuts
// that wait into slices of kFifoSliceMicros, so that a stop request is seen within one.
int OpenFifoForWriter(const std::string& path, const StopRequest& stop) {
  constexpr long kFifoSliceMicros = 50000;
  struct sigaction tick {
  }, oldTick{};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the open returns EINTR at each tick
  ::sigaction(SIGALRM, &tick, &oldTick);
  itimerval slices{{0, kFifoSliceMicros}, {0, kFifoSliceMicros}}, off{}, oldTimer{};
  ::setitimer(ITIMER_REAL, &slices, &oldTimer);
  int fd = -1;
  int err = 0;
  while (!stop.requested()) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    err = errno;
    if (fd >= 0 || err != EINTR) break;
  }
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &oldTick, nullptr);
  if (stop.requested() && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  stop.Check();
  errno = err;
  return fd;
}

// Opens the listing through the case-insensitive lookup, each component as typed first (so
// that of PCB.LST and pcb.lst the one the sysop named is read); nothing is created when it
// fails. shownPath, the upper-case form, names it in the message. Reads of it never block: the
// parse waits for its bytes together with a stop request.
FilePtr OpenListing(const std::string& typedPath, const std::string& shownPath,
                    const StopRequest& stop) {
  std::string path = FindPathNoCase(typedPath);
  struct stat st;
  bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  int fd = fifo ? OpenFifoForWriter(path, stop) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Error(kErrFileNotFound,
                "cannot open the listing " + shownPath + ": " + std::strerror(errno));
  }
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    int err = errno;
    ::close(fd);
    throw Error(kErrOutOfMemory,
                "cannot open the listing " + shownPath + ": " + std::strerror(err));
  }
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    throw Error(kErrBadFileName, "cannot open the listing " + shownPath + ": it is a directory");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return f;
}

void ShowUsage(BuildScreen& screen) {
  screen.PrintLine();
  screen.Beep();
  screen.ErrorLine("You must specify the complete path/filename of the unmodified PCBoard listing");
  screen.ErrorLine("put out by Clark Development as a command line parameter.");
  screen.Beep();
}

// How many records ahead the database pass asks for the next records' memory.
constexpr std::size_t kPrefetchAhead = 8;

// The build proper: from the parse to the last rename. Throws dex::Error.
void BuildFiles(std::FILE* listing, const std::string& path, BuildScreen& screen,
                const BuildSettings& settings, UpdateFlag& flag,
                std::vector<std::string>& warnings) {
  // Parse.
  screen.ClearWorkArea();
  screen.Print("Processing " + path + " record:");
  ParsedListing parsed = ParseListing(
      listing, path,
      [&](int count) {
        CheckStop(settings);
        screen.Counter(count, 7);
      },
      StopOf(settings));
  warnings = parsed.warnings;
  screen.PrintLine();
  screen.PrintLine();
  screen.ClearWorkArea();

  // Sort.
  screen.PrintLine("Sorting ... ");
  SortedDatabase db = SortByPhone(parsed.boards);
  CheckStop(settings);

  // Database.
  screen.ClearWorkArea();
  screen.Print("Creating DIALDEX.RND Line:");
  std::vector<std::unique_ptr<PendingFile>> files;
  IndexBuilder indexBuilder;
  files.push_back(std::make_unique<PendingFile>(settings.dir, kDatabaseFile));
  {
    PendingFile& rnd = *files.back();
    for (std::size_t i = 0; i < db.size(); ++i) {
      CheckStop(settings);
      screen.Counter(static_cast<long>(i + 1), 7);
      // The records lie in listing order: the ones a few places on are fetched meanwhile.
      if (i + kPrefetchAhead < db.size()) {
        const char* ahead = reinterpret_cast<const char*>(db[i + kPrefetchAhead]);
        for (std::size_t line = 0; line < sizeof(ListingRecord); line += 64)
          __builtin_prefetch(ahead + line);
      }
      EncodeListingRecord(*db[i], rnd.Extend(kListingRecordLength));
      indexBuilder.Add(*db[i], i + 1);  // the indexes, while the record is at hand
    }
    rnd.Finish();
  }
  screen.Done("DONE   ");

  // Indexes, from the records just written, in database order: all nine made in the same
  // pass, then each shown with its counter running up to its entry count, as a pass of its own
  // shows it.
  const IndexFiles& indexes = indexBuilder.files();
  auto countUpTo = [&](long entries, long firstShown) {
    for (long count = firstShown; count <= entries; ++count) {
      CheckStop(settings);
      screen.Counter(count, 6);
    }
  };
  screen.Print("Creating Area Code Index:");
  files.push_back(std::make_unique<PendingFile>(settings.dir, kAreaCodeIndexFile));
  files.back()->Write(indexes.areaCodes);
  files.back()->Finish();
  // The first entry is written without being shown.
  countUpTo(static_cast<long>(EntryCount(indexes.areaCodes.size(), kAreaCodeEntryLength)), 2);
  screen.Done("DONE     ");
  for (std::size_t i = 0; i < kModemClasses.size(); ++i) {
    screen.Print(std::string("Creating ") + kModemClasses[i].label + " Index:");
    files.push_back(std::make_unique<PendingFile>(settings.dir, kModemClasses[i].fileName));
    files.back()->Write(indexes.classes[i]);
    files.back()->Finish();
    countUpTo(static_cast<long>(EntryCount(indexes.classes[i].size(), kRecordIndexEntryLength)), 1);
    screen.Done("DONE     ");
  }

  // Report, from the lengths of the files just written.
  screen.PrintLine();
  screen.PrintLine();
  screen.Print("Creating On-Line Reports:");
  ReportFigures figures;
  figures.total = static_cast<long>(EntryCount(files[0]->length(), kListingRecordLength));
  figures.areaCodes = static_cast<long>(EntryCount(files[1]->length(), kAreaCodeEntryLength));
  for (const ModemClass& c : kModemClasses) {
    figures.classes[c.id] =
        static_cast<long>(EntryCount(files[2 + c.id]->length(), kRecordIndexEntryLength));
  }
  files.push_back(std::make_unique<PendingFile>(settings.dir, kReportFile));
  files.back()->Write(
      FormatReport(figures, settings.date.empty() ? TodayMmDdYyyy() : settings.date));
  files.back()->Finish();
  CheckStop(settings);

  SyncAll(files);

  // The renames are the last step. From the first one on the old database is no longer whole,
  // so a failure here leaves the update flag up to keep callers out.
  std::size_t committed = 0;
  try {
    for (auto& f : files) {
      f->Commit();
      ++committed;
    }
    SyncDirectory(settings.dir);
    ReleaseAllReplaced(files);  // the replaced files' blocks are freed together
  } catch (const Error& e) {
    if (committed == 0) throw;  // nothing replaced yet: the old database is whole
    flag.Keep();
    throw Error(e.number(), std::string(e.what()) +
                                "; the database may be part old, part new: UPDATING.NOW is left "
                                "in place to keep callers out until the next complete build.");
  }
  screen.Done("DONE");
}

}  // namespace

BuildOptions ParseBuildArgs(const std::vector<std::string>& args) {
  BuildOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--clear-stale") {
      options.clearStale = true;
    } else {
      if (args[i] == "--") ++i;
      break;
    }
  }
  options.listingWords.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

std::string ListingPathFromArgs(const std::vector<std::string>& args) {
  return UpperAscii(TypedTail(args));
}

std::string HelpText() {
  return "Usage: dexbuild LISTING\n"
         "       dexbuild --clear-stale LISTING\n"
         "Builds the DIALDEX database (dialdex.rnd, areacode.idx, the eight modem-class\n"
         "indexes and pcboard.rpt) in the current directory from the PCBoard listing\n"
         "LISTING. The path is shown in upper case and found without regard to case.\n"
         "A node flag (NODE_USE.n) stops the build. --clear-stale first removes the stale\n"
         "ones, left by doors that have gone; a flag that a door holds still stops it.\n"
         "Exit status: 0 built, 1 failed (nothing changed), 2 usage, 3 a node is in use.\n";
}

int RunDexBuild(const std::vector<std::string>& commandLine, BuildScreen& screen,
                const BuildSettings& settings) {
  const BuildOptions options = ParseBuildArgs(commandLine);
  const std::vector<std::string>& args = options.listingWords;
  const std::string path = ListingPathFromArgs(args);
  screen.Start();
  if (path.empty()) {
    ShowUsage(screen);
    return kExitUsage;
  }

  FilePtr listing;
  try {
    listing = OpenListing(TypedTail(args), path, StopOf(settings));
  } catch (const Error& e) {
    screen.ClearWorkArea();
    screen.Beep();
    screen.ErrorLine(e.what());
    return kExitFailed;
  }

  BuildLock lock(settings.dir);
  if (!lock.held()) {
    screen.ClearWorkArea();
    screen.Beep();
    screen.ErrorLine(
        "another dexbuild is building the database in this directory; nothing was "
        "changed.");
    return kExitFailed;
  }

  std::vector<std::string> warnings;
  try {
    screen.ClearWorkArea();
    screen.Print("Checking to see if any nodes are using Dialdex Door...");
    UpdateFlag flag(settings.dir);
    if (auto busy = FlagStoppingTheBuild(settings.dir, options.clearStale, screen)) {
      flag.Lower();
      screen.ClearWorkArea();
      screen.Beep();
      screen.PrintCentered("Sorry, but node " + busy->node() + " is reporting Dialdex in use now.");
      screen.NoteError("node " + busy->node() +
                       " is reporting Dialdex in use; nothing was changed.");
      if (busy->holder == FlagHolder::kNone) {
        screen.ErrorLine(busy->name + " is stale (no door holds it); --clear-stale removes it.");
      }
      screen.Beep();
      return kExitNodeBusy;
    }
    if (lock.exclusive()) RemoveLeftoverTemporaries(settings.dir);
    BuildFiles(listing.get(), path, screen, settings, flag, warnings);
    flag.Lower(/*buildComplete=*/true);
  } catch (const Error& e) {
    screen.PrintLine();
    screen.Beep();
    screen.ErrorLine(e.what());
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    screen.PrintLine();
    screen.ErrorLine("out of memory; nothing was changed.");
    return kExitFailed;
  }

  for (const std::string& w : warnings)
    screen.ErrorLine("Warning: " + w);
  screen.PrintLine();
  screen.PrintLine();
  screen.PrintCentered(path + " still exists.  It is a large file.");
  screen.PrintCentered("Erase it if you no longer have any use for it.");
  screen.PrintLine();
  screen.PrintLine();
  screen.PrintCentered("DIALDEX conversion complete!");
  screen.Beep();
  return kExitBuilt;
}

}  // namespace dex
