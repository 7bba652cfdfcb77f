#include "drivers/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "listing/paths.h"

namespace dex {

namespace {

// Only a regular file is opened: a FIFO would hold the open (or later reads) up for ever and a
// device such as /dev/zero never ends, so both count as missing, as a directory does (DOS
// refuses to open one). The open itself never waits (O_NONBLOCK; no effect on a regular file).
int OpenAsNamed(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenReadOnly(const std::string& path) {
  // The name as written first: the lookup without regard to case (a look at the path, and a
  // read of a directory for each component not found) is only for a name that is not there.
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  int fd = OpenAsNamed(normal);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const int err = errno;
    const std::string resolved = FindPathNoCase(normal);
    if (resolved != normal) {
      fd = OpenAsNamed(resolved);
    } else {
      errno = err;
    }
  }
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool SetLock(int fd, short type, int64_t offset, int64_t size) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(size);
  fl.l_pid = 0;  // required for open-file-description locks
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 || (errno != EAGAIN && errno != EACCES);
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  return FindPathNoCase(normal);
}

std::string WhyUnreadable(const std::string& path) {
  int fd = OpenReadOnly(path);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  const int err = errno;
  std::string shown = ResolvePath(path);
  if (shown.empty() || shown[0] != '/') {
    std::string here = CurrentDirectoryPath();
    if (!here.empty()) shown = here + (here.back() == '/' ? "" : "/") + shown;
  }
  return shown + ": " + (err == EINVAL ? "not a regular file" : std::strerror(err));
}

bool FileMissing(const std::string& path) {
  int fd = OpenReadOnly(path);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  fd_ = OpenReadOnly(path);
  return fd_ >= 0;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also releases every lock this open holds
    fd_ = -1;
  }
}

int64_t ReadOnlyFile::Length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

long ReadOnlyFile::ReadAt(int64_t offset, void* buffer, std::size_t size) const {
  if (fd_ < 0 || offset < 0) {
    errno = EBADF;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

// A file system that offers no locks (other errors than a conflict) does not stop the read.
bool ReadOnlyFile::LockRange(int64_t offset, int64_t size) const {
  if (fd_ < 0) return false;
  if (size <= 0) return true;  // an empty range: nothing to lock (0 would mean "to the end")
  return SetLock(fd_, F_RDLCK, offset, size);
}

void ReadOnlyFile::UnlockRange(int64_t offset, int64_t size) const {
  if (fd_ < 0 || size <= 0) return;
  SetLock(fd_, F_UNLCK, offset, size);
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes) {
  int fd = OpenReadOnly(path);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < maxBytes) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string CurrentDirectoryPath() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool ChangeDirectoryPath(const std::string& path) {
  return ::chdir(ResolvePath(path).c_str()) == 0;
}

}  // namespace dex
