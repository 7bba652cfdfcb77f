#include "drivers/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace dex {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return b[i] == '\0';
}

// The entry of dir whose name equals name without regard to ASCII case; when several do, the
// smallest name, so the choice does not depend on the directory's order. Empty when none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* entry = ::readdir(d)) {
    if (SameIgnoringCase(name, entry->d_name) && (found.empty() || found > entry->d_name)) {
      found = entry->d_name;
    }
  }
  ::closedir(d);
  return found;
}

int OpenReadOnly(const std::string& path) {
  int fd;
  do {
    fd = ::open(ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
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
  if (normal.empty() || Exists(normal)) return normal;

  // Walk the components, matching each one that does not exist as given without regard to
  // case. Components after the first one that matches nothing are kept as given.
  std::string result = normal[0] == '/' ? "/" : "";
  std::size_t pos = normal[0] == '/' ? 1 : 0;
  bool matching = true;
  while (pos <= normal.size()) {
    std::size_t slash = normal.find('/', pos);
    if (slash == std::string::npos) slash = normal.size();
    std::string part = normal.substr(pos, slash - pos);
    bool last = slash == normal.size();
    if (!part.empty()) {
      std::string candidate = result + part;
      if (matching && part != "." && part != ".." && !Exists(candidate)) {
        std::string found = FindIgnoringCase(result, part);
        if (found.empty()) {
          matching = false;
        } else {
          candidate = result + found;
        }
      }
      result = candidate;
    }
    if (!last) result.push_back('/');
    pos = slash + 1;
  }
  return result;
}

bool FileMissing(const std::string& path) {
  int fd = OpenReadOnly(path);
  if (fd < 0) return true;
  // A directory is not a file the door can read (DOS refuses to open one).
  struct stat st;
  bool missing = ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode);
  ::close(fd);
  return missing;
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

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = OpenReadOnly(path);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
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

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  int fd;
  do {
    fd = ::open(ResolvePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(ResolvePath(path).c_str()) == 0;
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
