#include "listing/flag_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "listing/paths.h"

namespace dex {

namespace {

// A flag is being removed at this moment (its remover holds the exclusive lock for the few
// microseconds of an unlink): a door raising it waits this often, this long in all.
constexpr int kRaiseTries = 2000;
constexpr long kRaiseRetryNanos = 1000000;  // 1 ms

// Symbolic links put back faster than we replace them: give up after this many.
constexpr int kOpenTries = 8;

constexpr int kFlagOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// 0, or the errno of a lock of the whole file refused.
int SetLock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Another open of the file holds a lock that the one asked for conflicts with.
bool Conflict(int err) {
  return err == EAGAIN || err == EACCES;
}

// The descriptor is on the file that the name names now (not one removed meanwhile).
bool SameFile(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void PauseBriefly() {
  timespec ts{0, kRaiseRetryNanos};
  ::nanosleep(&ts, nullptr);
}

// How a flag was opened for raising.
enum class Opened {
  kExisting,  // the name stood: opened in place, not locked yet
  kLinked,    // made under a temporary name, locked and written, then linked into place
  kMissing,   // the name is free, and this file system cannot link: open it as before
  kRace,      // another process raised it meanwhile: open it again
  kFailed,    // *reason says why
};

// Opens the flag standing at path, without creating it. A symbolic link of its name goes.
Opened OpenStanding(const std::string& path, int* fd, std::string* reason) {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    *fd = OpenRetrying(path, O_RDWR | kFlagOpenFlags);
    if (*fd >= 0) {
      struct stat st {};
      if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) return Opened::kExisting;
      ::close(*fd);
      *fd = -1;
      *reason = "it is not a regular file";
      return Opened::kFailed;
    }
    int err = errno;
    if (err == ENOENT) return Opened::kMissing;
    struct stat st {};
    if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
      err = errno;
    }
    *reason = std::strerror(err);
    return Opened::kFailed;
  }
  *reason = "a symbolic link keeps coming back in its place";
  return Opened::kFailed;
}

// A new flag appears already locked and written: it is made under a name of its own in the
// same directory (a dot first, so no scan for flags sees it), locked, written, and then linked
// to the flag's name, which either it takes whole or another process had taken first.
// *writeError is 0 when the text was written, else its errno (the flag is linked even then).
Opened CreateLocked(const std::string& path, std::string_view text, int* fd, bool* locked,
                    int* writeError, std::string* reason) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary;
  for (int n = 0;; ++n) {
    temporary = dir + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(n);
    *fd = OpenRetrying(temporary, O_RDWR | O_CREAT | O_EXCL | kFlagOpenFlags, 0666);
    if (*fd >= 0) break;
    if (errno != EEXIST || n >= kOpenTries) {
      *reason = std::strerror(errno);
      return Opened::kFailed;
    }
  }
  const int err = SetLock(*fd, F_RDLCK);
  *locked = err == 0;  // any other error: a file system without locks
  *writeError = 0;
  Opened result = Opened::kLinked;
  if (Conflict(err)) {
    result = Opened::kRace;  // another process opened our temporary name: start again
  } else {
    if (!WriteFlagText(*fd, text)) *writeError = errno;
    if (::link(temporary.c_str(), path.c_str()) != 0) {
      const int linkErr = errno;
      if (linkErr == EEXIST) {
        result = Opened::kRace;
      } else if (linkErr == EPERM || linkErr == ENOTSUP || linkErr == EOPNOTSUPP ||
                 linkErr == ENOSYS || linkErr == EMLINK) {
        result = Opened::kMissing;  // no hard links here (FAT, some network file systems)
      } else {
        result = Opened::kFailed;
        *reason = std::strerror(linkErr);
      }
    }
  }
  ::unlink(temporary.c_str());
  if (result != Opened::kLinked) {
    ::close(*fd);
    *fd = -1;
  }
  return result;
}

}  // namespace

std::string FlagPath(const std::string& dir, std::string_view name) {
  std::vector<std::string> existing = EntriesMatchingNoCase(dir, name);
  for (const std::string& e : existing) {
    if (e == name) return JoinPath(dir, name);
  }
  return JoinPath(dir, existing.empty() ? std::string(name) : existing.front());
}

int OpenFlagFile(const std::string& path, std::string* reason) {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    int fd = OpenRetrying(path, O_RDWR | O_CREAT | kFlagOpenFlags, 0666);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
      *reason = "it is not a regular file";
      return -1;
    }
    int err = errno;
    struct stat st {};
    if (err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A symbolic link of the flag's name: the link goes, never what it points to.
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
      err = errno;
    }
    *reason = std::strerror(err);
    return -1;
  }
  *reason = "a symbolic link keeps coming back in its place";
  return -1;
}

bool WriteFlagText(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Written over, then cut: the flag is never empty on the way.
  return ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

bool HeldFlag::Raise(const std::string& path, std::string_view text, std::string* reason) {
  Release();
  path_ = path;
  bool canLink = true;
  for (int attempt = 0; attempt < kRaiseTries; ++attempt) {
    int fd = -1;
    Opened opened = OpenStanding(path, &fd, reason);
    if (opened == Opened::kMissing && canLink) {
      bool locked = false;
      int writeError = 0;
      opened = CreateLocked(path, text, &fd, &locked, &writeError, reason);
      if (opened == Opened::kLinked) {
        if (!SameFile(fd, path)) {  // removed at once, on a file system without locks
          ::close(fd);
          continue;
        }
        fd_ = fd;
        locked_ = locked;
        if (writeError != 0) {
          *reason = std::strerror(writeError);
          return false;
        }
        return true;
      }
      if (opened == Opened::kRace) continue;
      if (opened == Opened::kMissing) canLink = false;
    }
    if (opened == Opened::kFailed) return false;
    if (opened == Opened::kMissing) {
      // Without hard links the flag is created in place and locked just after, as it always
      // was on such a file system.
      fd = OpenFlagFile(path, reason);
      if (fd < 0) return false;
    }
    int err = SetLock(fd, F_RDLCK);
    // Another door or dexbuild is removing it right now; the name will be free again at once.
    if (Conflict(err) || !SameFile(fd, path)) {
      ::close(fd);
      PauseBriefly();
      continue;
    }
    fd_ = fd;
    locked_ = err == 0;  // any other error: a file system without locks
    if (!WriteFlagText(fd, text)) {
      *reason = std::strerror(errno);
      return false;
    }
    return true;
  }
  *reason = "another process keeps it locked";
  return false;
}

void HeldFlag::RemoveUnlessHeld() {
  if (fd_ < 0) {
    std::string ignored;
    if (!path_.empty()) RemoveStaleFlag(path_, &ignored);
    return;
  }
  // The exclusive lock is granted only when no other door holds the flag, and while it is held
  // no door can take its own lock on this file.
  bool alone = !locked_ || SetLock(fd_, F_WRLCK) == 0;
  if (alone && SameFile(fd_, path_)) ::unlink(path_.c_str());
  Release();
}

HeldFlag& HeldFlag::operator=(HeldFlag&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    locked_ = other.locked_;
    other.fd_ = -1;
    other.locked_ = false;
  }
  return *this;
}

void HeldFlag::Release() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
  locked_ = false;
}

FlagHolder FlagHolderOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? FlagHolder::kNone : FlagHolder::kUnknown;
  if (S_ISLNK(st.st_mode)) return FlagHolder::kNone;  // doors replace links: no door holds one
  if (!S_ISREG(st.st_mode)) return FlagHolder::kUnknown;
  int fd = OpenRetrying(path, O_RDONLY | kFlagOpenFlags);
  if (fd < 0) return errno == ENOENT ? FlagHolder::kNone : FlagHolder::kUnknown;
  struct flock fl {};
  fl.l_type = F_WRLCK;  // conflicts with every lock another open holds
  fl.l_whence = SEEK_SET;
  FlagHolder holder = FlagHolder::kUnknown;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_OFD_GETLK, &fl) == 0) {
    holder = fl.l_type == F_UNLCK ? FlagHolder::kNone : FlagHolder::kDoor;
  }
  ::close(fd);
  return holder;
}

StaleRemoval RemoveStaleFlag(const std::string& path, std::string* reason) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return StaleRemoval::kRemoved;
    *reason = std::strerror(errno);
    return StaleRemoval::kFailed;
  }
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return StaleRemoval::kRemoved;
    *reason = std::strerror(errno);
    return StaleRemoval::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "it is not a regular file";
    return StaleRemoval::kFailed;
  }
  int fd = OpenRetrying(path, O_RDWR | kFlagOpenFlags);
  if (fd < 0) {
    if (errno == ENOENT) return StaleRemoval::kRemoved;
    *reason = std::strerror(errno);
    return StaleRemoval::kFailed;
  }
  StaleRemoval result = StaleRemoval::kRemoved;
  int err = SetLock(fd, F_WRLCK);
  if (Conflict(err)) {
    result = StaleRemoval::kHeld;
  } else if (err != 0) {
    *reason = std::string("it cannot be locked: ") + std::strerror(err);
    result = StaleRemoval::kFailed;
  } else if (!SameFile(fd, path)) {
    result = StaleRemoval::kHeld;  // a door raised a new one meanwhile
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    *reason = std::strerror(errno);
    result = StaleRemoval::kFailed;
  }
  ::close(fd);
  return result;
}

}  // namespace dex
