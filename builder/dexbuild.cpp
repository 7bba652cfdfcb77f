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

#include <iostream>
#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"
#include "builder/boards.h"
#include "builder/guide_csv.h"
#include "builder/indexes.h"
#include "builder/list_input.h"
#include "builder/nodelist.h"
#include "builder/output_file.h"
#include "builder/parser.h"
#include "builder/report.h"
#include "builder/stop_request.h"
#include "builder/syncterm_list.h"
#include "listing/flag_files.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"
#include "listing/paths.h"
#include "listing/side_file.h"

namespace dex {

namespace {

// The update flag, raised before the node scan and lowered when the build ends (or is refused).
class UpdateFlag {
 public:
  // before: the directory as it was before the flag is raised.
  explicit UpdateFlag(const OutputDirectory& before) {
    // A flag left in another case (copied from DOS) is the one to reuse, so there is only one.
    const std::vector<std::string> found = before.Matching(kUpdateFlagFile);
    stoodBefore_ = !found.empty();
    path_ = JoinPath(before.dir(), stoodBefore_ ? found.front() : std::string(kUpdateFlagFile));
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
  ~BuildLock() { Unlock(); }
  // Lets the directory go: another build may begin.
  void Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
void RemoveLeftoverTemporaries(const OutputDirectory& where) {
  for (const std::string& name : where.names()) {
    if (name.rfind(".dexbuild-", 0) != 0) continue;
    std::string leftover = JoinPath(where.dir(), name);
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
std::vector<NodeFlagFound> FindNodeFlags(const OutputDirectory& where) {
  const std::string prefix = kNodeFlagPrefix;
  std::vector<NodeFlagFound> found;
  for (const std::string& name : where.names()) {
    if (name.size() > prefix.size() &&
        EqualsNoCaseAscii(std::string_view(name).substr(0, prefix.size()), prefix)) {
      found.push_back({name, FlagHolderOf(JoinPath(where.dir(), name))});
    }
  }
  return found;
}

// The flag that stops the build, if any: the first one a door holds (or that cannot be told),
// else the first stale one. With clearStale the stale ones are removed instead; one that a door
// raised again meanwhile stops the build after all.
std::optional<NodeFlagFound> FlagStoppingTheBuild(const OutputDirectory& where, bool clearStale,
                                                  BuildScreen& screen) {
  const std::string& dir = where.dir();
  std::vector<NodeFlagFound> flags = FindNodeFlags(where);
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

bool NamesAFile(const std::string& typed) {
  struct stat st;
  return !typed.empty() && ::stat(FindPathNoCase(typed).c_str(), &st) == 0;
}

// The directory as the sysop knows it: absolute, without "." and "..".
std::string ShownDirectory(const std::string& dir) {
  char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (real != nullptr) {
    std::string shown = real;
    std::free(real);
    return shown;
  }
  if (!dir.empty() && dir[0] == '/') return dir;
  char* cwd = ::getcwd(nullptr, 0);
  std::string shown = cwd != nullptr ? JoinPath(cwd, dir) : dir;
  std::free(cwd);
  return shown;
}

// The database directory must be one dexbuild can read and write: else a message with the path
// and the system's reason, before anything is made.
void CheckDirectory(const std::string& dir, const std::string& shown) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    throw Error(kErrPathAccess, "cannot read the database directory " + shown + ": " +
                                    std::strerror(errno) + "; nothing was changed.");
  }
  ::closedir(d);
  if (::faccessat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw Error(kErrPathAccess, "cannot write in the database directory " + shown + ": " +
                                    std::strerror(errno) + "; nothing was changed.");
  }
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

// What the reading of the lists tells the closing messages.
struct ListsRead {
  std::vector<std::string> warnings;
  std::vector<std::string> notes;  // a list converted from UTF-8, entries left out or merged
};

std::string Count(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads every list into boards, each with its "Processing" line and counter.
ListsRead ReadLists(std::vector<std::unique_ptr<OpenedList>>& lists, BoardList& boards,
                    BuildScreen& screen, const BuildSettings& settings) {
  ListsRead read;
  long notForCallers = 0, merged = 0;
  const bool onlyList = lists.size() == 1;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    OpenedList& list = *lists[i];
    const std::string& path = list.shownPath();
    screen.Print("Processing " + path + " record:");
    auto onEntry = [&](int count) {
      CheckStop(settings);
      screen.Counter(count, 7);
    };
    bool utf8 = false;
    std::optional<uint16_t> crc;
    std::unique_ptr<LineReader> reader = list.Reader(utf8, crc);
    if (list.kind() == ListKind::kPcboard) {
      const std::size_t first = boards.records().size();
      std::vector<uint32_t> lines;
      PcboardParse parse =
          ParsePcboardListing(*reader, path, boards.records(),
                              boards.keepsSide() ? &lines : nullptr, onEntry, onlyList);
      boards.AddPcboardSources(static_cast<uint16_t>(i), first, lines);
      read.warnings.insert(read.warnings.end(), parse.warnings.begin(), parse.warnings.end());
      utf8 = parse.convertedFromUtf8;
    } else {
      ListReading reading;
      reading.shownPath = path;
      reading.list = static_cast<uint16_t>(i);
      reading.utf8 = utf8;
      reading.onlyList = onlyList;
      reading.onEntry = onEntry;
      switch (list.kind()) {
        case ListKind::kGuideCsv:
          ReadGuideCsv(*reader, boards, reading);
          break;
        case ListKind::kSyncterm:
          ReadSynctermList(*reader, boards, reading);
          break;
        default:
          ReadNodelist(*reader, crc, boards, reading);
          break;
      }
      read.warnings.insert(read.warnings.end(), reading.warnings.begin(), reading.warnings.end());
      if (reading.unshownWarnings > 0) {
        read.warnings.push_back(path + ": " +
                                Count(static_cast<long>(reading.unshownWarnings),
                                      "more warning was", "more warnings were") +
                                " not shown.");
      }
      notForCallers += reading.notForCallers;
      merged += reading.merged;
    }
    if (utf8) read.notes.push_back(path + " is UTF-8 text: it was converted to code page 437.");
    screen.PrintLine();
  }
  if (notForCallers > 0) {
    read.notes.push_back("Left out " + Count(notForCallers, "entry", "entries") +
                         " not for callers (mail only, down, not callable, or with neither a "
                         "number nor an address).");
  }
  if (merged > 0) {
    read.notes.push_back("Merged " + Count(merged, "entry", "entries") +
                         " into the boards they list again.");
  }
  return read;
}

// The records in database order, with the boards that have no number in name order. Those
// share one phone text, so they are sorted apart and put where that text sorts among the
// others' phones.
SortedDatabase DatabaseOrder(const BoardList& boards) {
  if (!boards.keepsSide()) return SortByPhone(boards.records());
  SortedDatabase numbered, unnumbered;
  // Room for all in each (only the pages used are memory): one pass over the records.
  numbered.reserve(boards.records().size());
  unnumbered.reserve(boards.records().size());
  for (const ListingRecord& record : boards.records())
    (HasDialUpNumber(record) ? numbered : unnumbered).push_back(&record);
  SortedDatabase db = SortByPhone(numbered);
  SortByName(unnumbered.begin(), unnumbered.end());
  ListingRecord probe;
  SetField(probe.phone, kNoNumberPhone);
  const auto at = std::lower_bound(
      db.begin(), db.end(), &probe, [](const ListingRecord* a, const ListingRecord* b) {
        return std::memcmp(a->phone.data(), b->phone.data(), kPhoneWidth) < 0;
      });
  db.insert(at, unnumbered.begin(), unnumbered.end());
  return db;
}

// The build proper: from reading the lists to the last rename. Throws dex::Error.
// inPlace: the files put in place, each holding the file it replaced until they are released.
void BuildFiles(std::vector<std::unique_ptr<OpenedList>>& lists, BuildScreen& screen,
                const BuildSettings& settings, const OutputDirectory& where, UpdateFlag& flag,
                ListsRead& read, std::vector<std::unique_ptr<PendingFile>>& inPlace) {
  // A side file is written when a list of today's formats is among the lists.
  bool side = false;
  std::size_t listBytes = 0;
  for (const auto& list : lists) {
    side = side || list->kind() != ListKind::kPcboard;
    listBytes += list->fileSize();
  }
  BoardList boards(side, listBytes >= kLargeLists);

  // Parse.
  screen.ClearWorkArea();
  read = ReadLists(lists, boards, screen, settings);
  screen.PrintLine();
  screen.ClearWorkArea();

  // Sort.
  screen.PrintLine("Sorting ... ");
  SortedDatabase db = DatabaseOrder(boards);
  CheckStop(settings);

  // Database.
  screen.ClearWorkArea();
  screen.Print("Creating DIALDEX.RND Line:");
  IndexBuilder indexBuilder;
  Fingerprint fingerprint;
  // Chosen before the files are written: what is dirty then is other programs' data.
  const BuildSync sync(settings.dir);
  const bool writeBackEach = sync.method() == SyncMethod::kEachFile;
  auto rnd = std::make_unique<PendingFile>(where, kDatabaseFile);
  if (side) rnd->HashWith(&fingerprint);
  for (std::size_t i = 0; i < db.size(); ++i) {
    CheckStop(settings);
    screen.Counter(static_cast<long>(i + 1), 7);
    // The records lie in listing order: the ones a few places on are fetched meanwhile.
    if (i + kPrefetchAhead < db.size()) {
      const char* ahead = reinterpret_cast<const char*>(db[i + kPrefetchAhead]);
      for (std::size_t line = 0; line < sizeof(ListingRecord); line += 64)
        __builtin_prefetch(ahead + line);
    }
    unsigned char* bytes = rnd->Extend(kListingRecordLength);
    EncodeListingRecord(*db[i], bytes);
    indexBuilder.Add(*db[i], i + 1);  // the indexes, while the record is at hand
  }
  rnd->Finish(writeBackEach);
  screen.Done("DONE   ");

  // The side file: each record's services, whole phone text and sources, in database order.
  std::unique_ptr<PendingFile> svc;
  long internetBoards = 0, dialUpBoards = 0;
  if (side) {
    screen.Print("Creating DIALDEX.SVC Line:");
    svc = std::make_unique<PendingFile>(where, kSideFile);
    std::vector<SideList> sideLists;
    for (const auto& list : lists)
      sideLists.push_back({list->kind(), list->shownPath()});
    SideHeader header;
    header.recordCount = static_cast<uint32_t>(db.size());
    header.databaseLength = static_cast<uint64_t>(rnd->length());
    header.databaseFingerprint = fingerprint.Finish();
    Fingerprint body;
    svc->HashWith(&body);
    svc->Write(EncodeSideHead(header, sideLists));
    for (std::size_t i = 0; i < db.size(); ++i) {
      CheckStop(settings);
      screen.Counter(static_cast<long>(i + 1), 7);
      const auto board = static_cast<std::size_t>(db[i] - boards.records().data());
      if (i + kPrefetchAhead < db.size()) {
        boards.PrefetchSide(
            static_cast<std::size_t>(db[i + kPrefetchAhead] - boards.records().data()));
      }
      const std::string_view bytes = boards.SideRecordBytes(board);
      if (bytes.size() <= PendingFile::kBufferSize) {
        std::memcpy(svc->Extend(bytes.size()), bytes.data(), bytes.size());
      } else {
        svc->Write(bytes);  // a record larger than the buffer (texts of 64 KB)
      }
      if (bytes[0] != 0) ++internetBoards;
      if (HasDialUpNumber(*db[i])) ++dialUpBoards;
    }
    svc->HashWith(nullptr);
    svc->Write(EncodeSideTrailer(body.Finish()));
    svc->Finish(writeBackEach);
    screen.Done("DONE   ");
  }

  // Indexes, from the records just written, in database order: all nine made in the same
  // pass, then each shown with its counter running up to its entry count, as a pass of its own
  // shows it.
  std::vector<std::unique_ptr<PendingFile>> files;
  files.push_back(std::move(rnd));
  const IndexFiles& indexes = indexBuilder.files();
  auto countUpTo = [&](long entries, long firstShown) {
    for (long count = firstShown; count <= entries; ++count) {
      CheckStop(settings);
      screen.Counter(count, 6);
    }
  };
  screen.Print("Creating Area Code Index:");
  files.push_back(std::make_unique<PendingFile>(where, kAreaCodeIndexFile));
  files.back()->Write(indexes.areaCodes);
  files.back()->Finish(writeBackEach);
  // The first entry is written without being shown.
  countUpTo(static_cast<long>(EntryCount(indexes.areaCodes.size(), kAreaCodeEntryLength)), 2);
  screen.Done("DONE     ");
  for (std::size_t i = 0; i < kModemClasses.size(); ++i) {
    screen.Print(std::string("Creating ") + kModemClasses[i].label + " Index:");
    files.push_back(std::make_unique<PendingFile>(where, kModemClasses[i].fileName));
    files.back()->Write(indexes.classes[i]);
    files.back()->Finish(writeBackEach);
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
  if (side) {
    figures.internet = internetBoards;
    figures.dialUp = dialUpBoards;
    // The run of boards without a number has an entry of its own, which is no area code.
    for (std::size_t at = 0; at + kAreaCodeEntryLength <= indexes.areaCodes.size();
         at += kAreaCodeEntryLength) {
      const AreaCodeEntry entry = DecodeAreaCodeEntry(
          reinterpret_cast<const unsigned char*>(indexes.areaCodes.data() + at));
      if (!HasDialUpNumber(*db[static_cast<std::size_t>(entry.firstRecord) - 1])) {
        --figures.areaCodes;
      }
    }
  }
  files.push_back(std::make_unique<PendingFile>(where, kReportFile));
  files.back()->Write(
      FormatReport(figures, settings.date.empty() ? TodayMmDdYyyy() : settings.date));
  files.back()->Finish(writeBackEach);
  CheckStop(settings);

  // The side file goes first, so that a database never stands beside a side file of another
  // build: a new one (with the database's fingerprint) is put in place before the database it
  // belongs to; without one, a side file an earlier build left is removed before the database
  // is replaced.
  std::vector<std::string> staleSides;
  if (svc) {
    files.insert(files.begin(), std::move(svc));
  } else {
    staleSides = where.Matching(kSideFile);
  }

  sync.SyncAll(files);

  // The renames are the last step. From the first one on the old database is no longer whole,
  // so a failure here leaves the update flag up to keep callers out.
  std::size_t committed = 0;
  try {
    for (const std::string& stale : staleSides) {
      if (::unlink(JoinPath(settings.dir, stale).c_str()) != 0 && errno != ENOENT) {
        throw Error(kErrPathAccess,
                    "cannot remove the old side file " + stale + ": " + std::strerror(errno));
      }
      ++committed;
    }
    for (auto& f : files) {
      f->Commit();
      ++committed;
    }
    SyncDirectory(settings.dir);
    inPlace = std::move(files);
  } catch (const Error& e) {
    if (committed == 0) throw;  // nothing replaced yet: the old database is whole
    flag.Keep();
    throw Error(e.number(), std::string(e.what()) +
                                "; the database may be part old, part new: UPDATING.NOW is left "
                                "in place to keep callers out until the next complete build.");
  }
  screen.Done("DONE");
}

// Whether the closing note that a listing "still exists" fits: a PCBoard listing named by the
// path of a regular file (not /dev/stdin or another name under /dev or /proc, whatever stands
// behind it), in a folder the sysop can write (so erasing it is up to the sysop), and not the
// sample installed with the documentation.
bool WorthAnEraseNote(const OpenedList& list, const BuildSettings& settings) {
  if (list.kind() != ListKind::kPcboard || !list.regularFile()) return false;
  auto system = [](std::string_view path) {
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
  };
  if (system(list.foundPath())) return false;
  char* resolved = ::realpath(list.foundPath().c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real = resolved;
  std::free(resolved);
  struct stat st;
  if (system(real) || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string folder = real.substr(0, std::max<std::size_t>(real.rfind('/'), 1));
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  if (!settings.installedDocDir.empty()) {
    char* docs = ::realpath(settings.installedDocDir.c_str(), nullptr);
    const bool sample = docs != nullptr && folder == docs;
    std::free(docs);
    if (sample) return false;
  }
  return true;
}

}  // namespace

BuildOptions ParseBuildArgs(const std::vector<std::string>& args) {
  BuildOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--clear-stale") {
      options.clearStale = true;
    } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
      std::string name;
      if (arg == "--format") {
        if (i + 1 >= args.size()) {
          options.badOption = "--format needs a format: pcboard, csv, syncterm or nodelist.";
          break;
        }
        name = args[++i];
      } else {
        name = arg.substr(9);
      }
      options.format = ListKindByName(name);
      if (!options.format) {
        options.badOption = "unknown list format \"" + name +
                            "\": --format takes pcboard, csv, syncterm or nodelist.";
      }
    } else {
      if (arg == "--") ++i;
      break;
    }
  }
  options.listingWords.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

std::string ListingPathFromArgs(const std::vector<std::string>& args) {
  return UpperAscii(TypedTail(args));
}

std::vector<std::string> ListPathsFromWords(const std::vector<std::string>& words,
                                            std::string* ambiguous) {
  const std::string joined = TypedTail(words);
  if (words.size() <= 1) return joined.empty() ? std::vector<std::string>{} : std::vector{joined};
  std::vector<std::string> each;
  bool allExist = true;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    each.push_back(word);
    allExist = allExist && NamesAFile(word);
  }
  const bool joinedExists = each.size() > 1 && NamesAFile(joined);
  if (joinedExists && allExist) {
    if (ambiguous != nullptr) *ambiguous = joined;
    return {};
  }
  if (joinedExists) return {joined};
  return each;
}

std::string HelpText() {
  return "Usage: dexbuild [--clear-stale] [--format NAME] LIST...\n"
         "Builds the DIALDEX database (dialdex.rnd, areacode.idx, the eight modem-class\n"
         "indexes, pcboard.rpt and, for today's lists, the side file dialdex.svc) in the\n"
         "current directory from the lists named, each argument one list (quote a path\n"
         "with blanks): PCBoard listings, the Telnet & Dial-Up BBS Guide's CSV, SyncTERM\n"
         "dialing directories and FTN nodelists, told apart by their content.\n"
         "--format NAME reads every list as pcboard, csv, syncterm or nodelist.\n"
         "Paths are shown in upper case and found without regard to case.\n"
         "A node flag (NODE_USE.n) stops the build. --clear-stale first removes the stale\n"
         "ones, left by doors that have gone; a flag that a door holds still stops it.\n"
         "Exit status: 0 built, 1 failed (nothing changed), 2 usage, 3 a node is in use.\n";
}

int RunDexBuild(const std::vector<std::string>& commandLine, BuildScreen& screen,
                const BuildSettings& settings) {
  const BuildOptions options = ParseBuildArgs(commandLine);
  const std::string shownDir = ShownDirectory(settings.dir);
  screen.Start("Database directory: " + shownDir);
  std::string ambiguous;
  const std::vector<std::string> paths = ListPathsFromWords(options.listingWords, &ambiguous);
  if (!options.badOption.empty()) {
    screen.Beep();
    screen.ErrorLine(options.badOption);
    return kExitUsage;
  }
  if (!ambiguous.empty()) {
    screen.Beep();
    screen.ErrorLine("\"" + ambiguous + "\" names a file, and so does each of its words: is it " +
                     std::to_string(options.listingWords.size()) +
                     " lists or one path with blanks? Quote a path with blanks; nothing was "
                     "changed.");
    return kExitUsage;
  }
  if (paths.empty()) {
    ShowUsage(screen);
    return kExitUsage;
  }

  // Every list is opened before anything is made.
  std::vector<std::unique_ptr<OpenedList>> lists;
  try {
    for (const std::string& typed : paths) {
      lists.push_back(std::make_unique<OpenedList>(typed, UpperAscii(typed), StopOf(settings)));
    }
    CheckDirectory(settings.dir, shownDir);
  } catch (const Error& e) {
    screen.ClearWorkArea();
    screen.Beep();
    std::string message = e.what();
    if (paths.size() > 1 && message.rfind("cannot open the listing ", 0) == 0) {
      message += " (each word of the command line is one list: quote a path with blanks)";
    }
    screen.ErrorLine(message);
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

  ListsRead read;
  try {
    screen.ClearWorkArea();
    screen.Print("Checking to see if any nodes are using Dialdex Door...");
    UpdateFlag flag{OutputDirectory(settings.dir)};
    // The directory as the build finds it once its flag stands: the node flags, leftovers and
    // the files it replaces.
    const OutputDirectory where(settings.dir);
    if (auto busy = FlagStoppingTheBuild(where, options.clearStale, screen)) {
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
    if (lock.exclusive()) RemoveLeftoverTemporaries(where);
    // The formats are told once the flag stands: a list that comes through a pipe may only
    // begin to flow then.
    for (auto& list : lists)
      list->TellKind(options.format);
    std::vector<std::unique_ptr<PendingFile>> committed;
    BuildFiles(lists, screen, settings, where, flag, read, committed);
    flag.Lower(/*buildComplete=*/true);
    // The old files' blocks are freed once the build is complete and the directory let go.
    lock.Unlock();
    ReleaseAllReplaced(committed, settings.releaseInBackground);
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

  for (const std::string& w : read.warnings)
    screen.ErrorLine("Warning: " + w);
  for (const std::string& note : read.notes)
    screen.PrintLine(note);
  screen.PrintLine();
  screen.PrintLine();
  std::size_t erasable = 0;
  for (const auto& list : lists) {
    if (!WorthAnEraseNote(*list, settings)) continue;
    screen.PrintCentered(list->shownPath() + " still exists.  It is a large file.");
    ++erasable;
  }
  if (erasable > 0) {
    screen.PrintCentered(erasable == 1 ? "Erase it if you no longer have any use for it."
                                       : "Erase them if you no longer have any use for them.");
    screen.PrintLine();
    screen.PrintLine();
  }
  screen.PrintCentered("DIALDEX conversion complete!");
  screen.Beep();
  return kExitBuilt;
}

}  // namespace dex
