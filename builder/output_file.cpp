#include "builder/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "listing/paths.h"

namespace dex {

namespace {

Error WriteError(const std::string& name, const char* what, int err) {
  return Error(err == ENOSPC ? kErrDiskFull : kErrDeviceIo,
               std::string("cannot ") + what + " " + name + ": " + std::strerror(err));
}

}  // namespace

OutputDirectory::OutputDirectory(std::string dir) : dir_(std::move(dir)) {
  DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str());
  if (d == nullptr) {
    throw Error(kErrPathAccess, "cannot read the directory " + dir_ + ": " + std::strerror(errno));
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names_.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names_.begin(), names_.end());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  createMode_ = 0666 & ~mask;
}

std::vector<std::string> OutputDirectory::Matching(std::string_view name) const {
  std::vector<std::string> found;
  for (const std::string& n : names_) {
    if (EqualsNoCaseAscii(n, name)) found.push_back(n);
  }
  return found;
}

PendingFile::PendingFile(const OutputDirectory& where, std::string name)
    : dir_(where.dir()), name_(std::move(name)) {
  Create(where.dir(), where.Matching(name_), where.createMode());
}

PendingFile::PendingFile(const std::string& dir, std::string name)
    : dir_(dir), name_(std::move(name)) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  Create(dir, EntriesMatchingNoCase(dir, name_), 0666 & ~mask);
}

void PendingFile::Create(const std::string& dir, const std::vector<std::string>& sameName,
                         mode_t createMode) {
  std::string pattern = JoinPath(dir, ".dexbuild-" + name_ + "-XXXXXX");
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  fd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) throw WriteError(name_, "create a temporary file for", errno);
  tempPath_ = path.data();
  // The permissions of the file it replaces (other nodes' users may need to read it), else
  // those a plain create would give; mkstemp makes 0600.
  struct stat old;
  if (!sameName.empty() && ::stat(JoinPath(dir, sameName.front()).c_str(), &old) == 0 &&
      S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
  } else {
    ::fchmod(fd_, createMode);
  }
  for (const std::string& other : sameName) {
    if (other != name_) otherCases_.push_back(other);
  }
}

PendingFile::~PendingFile() {
  Abandon();
}

void PendingFile::Write(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  length_ += static_cast<int64_t>(bytes.size());
  if (!buffer_) {
    WriteOut(data, bytes.size());
    return;
  }
  if (buffered_ + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    WriteOut(data, bytes.size());
  } else {
    std::copy(data, data + bytes.size(), buffer_.get() + buffered_);
    buffered_ += bytes.size();
  }
}

unsigned char* PendingFile::Extend(std::size_t size) {
  if (size > kBufferSize)
    throw Error(kErrIllegalFunction, name_ + ": a write larger than the buffer");
  if (!buffer_) buffer_.reset(new unsigned char[kBufferSize]);
  if (buffered_ + size > kBufferSize) Flush();
  unsigned char* room = buffer_.get() + buffered_;
  buffered_ += size;
  length_ += static_cast<int64_t>(size);
  return room;
}

void PendingFile::HashWith(Fingerprint* fingerprint) {
  Flush();
  hash_ = fingerprint;
}

void PendingFile::WriteOut(const unsigned char* data, std::size_t size) {
  // Whole buffers at a time: quicker than a record at a time, and the bytes are at hand.
  if (hash_ != nullptr) hash_->Update(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw WriteError(name_, "write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void PendingFile::Flush() {
  if (buffered_ == 0) return;
  WriteOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

void PendingFile::Finish(bool startWriteBack) {
  Flush();
  // Start writing the data out now; Sync waits for it, so the files go to disk together.
  if (startWriteBack) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PendingFile::Sync() {
  // EINVAL: a file system that cannot sync; the data is written all the same.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) throw WriteError(name_, "write", errno);
  Close();
}

void PendingFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw WriteError(name_, "write", errno);
}

void PendingFile::Commit() {
  std::string target = JoinPath(dir_, name_);
  replaced_ = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (::rename(tempPath_.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ReleaseReplaced();
    throw WriteError(name_, "put in place", err);
  }
  committed_ = true;
  for (const std::string& other : otherCases_)
    ::unlink(JoinPath(dir_, other).c_str());
}

void PendingFile::ReleaseReplaced() {
  if (replaced_ >= 0) ::close(replaced_);
  replaced_ = -1;
}

void PendingFile::Abandon() {
  ReleaseReplaced();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

namespace {

// Runs work(i) for every file, each in a thread of its own, and waits for them all. The threads
// are plain POSIX ones that allocate nothing, so that none of them sets up a heap of its own
// (which costs more than its wait).
void Together(std::size_t count, const std::function<void(std::size_t)>& work) {
  struct Job {
    const std::function<void(std::size_t)>* work;
    std::size_t index;
    pthread_t thread;
    bool started;
  };
  std::vector<Job> jobs(count);
  // A wait needs little stack: a small one is quicker to set up than the usual 8 MB.
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, std::size_t{64} << 10);
  for (std::size_t i = 0; i < count; ++i) {
    jobs[i] = {&work, i, {}, false};
    jobs[i].started = ::pthread_create(
                          &jobs[i].thread, &attributes,
                          [](void* arg) -> void* {
                            auto* job = static_cast<Job*>(arg);
                            (*job->work)(job->index);
                            return nullptr;
                          },
                          &jobs[i]) == 0;
    if (!jobs[i].started) work(i);  // no thread to be had: done here and now
  }
  ::pthread_attr_destroy(&attributes);
  for (Job& job : jobs) {
    if (job.started) ::pthread_join(job.thread, nullptr);
  }
}

// Whether an ext2/3/4 file system (one magic number) is run by the ext4 driver, whose sync
// commits the journal (or, without one, flushes the cache): the ext4 driver lists each of its file
// systems under /sys/fs/ext4 by its device's name.
bool RunByExt4(dev_t device) {
  const std::string link =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string_view path(target, static_cast<std::size_t>(n));
  const std::string name(path.substr(path.rfind('/') + 1));
  return ::access(("/sys/fs/ext4/" + name).c_str(), F_OK) == 0;
}

}  // namespace

bool KernelAtLeast(std::string_view release, unsigned major, unsigned minor) {
  const char* end = release.data() + release.size();
  unsigned have[2] = {0, 0};
  auto parsed = std::from_chars(release.data(), end, have[0]);
  if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '.') return false;
  parsed = std::from_chars(parsed.ptr + 1, end, have[1]);
  if (parsed.ec != std::errc()) return false;
  return have[0] > major || (have[0] == major && have[1] >= minor);
}

long long DirtyBytesOfMeminfo(std::string_view meminfo) {
  long long total = 0;
  for (std::string_view key : {"Dirty:", "Writeback:"}) {
    // The line that begins with the key.
    std::size_t at = 0;
    while (at != std::string_view::npos && meminfo.substr(at, key.size()) != key) {
      at = meminfo.find('\n', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos) return -1;
    at += key.size();
    while (at < meminfo.size() && meminfo[at] == ' ')
      ++at;
    const char* end = meminfo.data() + meminfo.size();
    long long kb = 0;
    const auto parsed = std::from_chars(meminfo.data() + at, end, kb);
    if (parsed.ec != std::errc() || kb < 0 || kb > (1LL << 40)) return -1;
    if (std::string_view(parsed.ptr, static_cast<std::size_t>(end - parsed.ptr)).substr(0, 3) !=
        " kB") {
      return -1;
    }
    total += kb * 1024;
  }
  return total;
}

SyncMethod ChooseSyncMethod(const std::string& dir) {
  const char* path = dir.empty() ? "." : dir.c_str();
  struct statfs fs {};
  struct stat st {};
  if (::statfs(path, &fs) != 0 || ::stat(path, &st) != 0) return SyncMethod::kEachFile;
  constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E;
  const auto type = static_cast<unsigned long>(fs.f_type);
  const bool commits = (type == kExt4 && RunByExt4(st.st_dev)) || type == kXfs || type == kBtrfs;
  // Linux 5.8 and later report a write-back error of any file of the file system to syncfs.
  utsname system{};
  if (!commits || ::uname(&system) != 0 || !KernelAtLeast(system.release, 5, 8)) {
    return SyncMethod::kEachFile;
  }
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SyncMethod::kEachFile;
  char text[8192];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return SyncMethod::kEachFile;
  const long long dirty = DirtyBytesOfMeminfo(std::string_view(text, static_cast<std::size_t>(n)));
  return dirty >= 0 && dirty <= kMaxOthersDirty ? SyncMethod::kFileSystem : SyncMethod::kEachFile;
}

BuildSync::BuildSync(const std::string& dir) : BuildSync(dir, ChooseSyncMethod(dir)) {}

BuildSync::BuildSync(const std::string& dir, SyncMethod method) : method_(method) {
  if (method_ != SyncMethod::kFileSystem) return;
  directory_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) method_ = SyncMethod::kEachFile;
}

BuildSync::~BuildSync() {
  if (directory_ >= 0) ::close(directory_);
}

void BuildSync::SyncAll(const std::vector<std::unique_ptr<PendingFile>>& files) const {
  if (method_ == SyncMethod::kFileSystem && ::syncfs(directory_) == 0) {
    for (const auto& file : files)
      file->Close();
    return;
  }
  // A failed syncfs may be another file's write error: each file's own sync tells whether one of
  // these failed, and which.
  std::vector<std::exception_ptr> failures(files.size());
  Together(files.size(), [&](std::size_t i) {
    try {
      files[i]->Sync();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void ReleaseAllReplaced(const std::vector<std::unique_ptr<PendingFile>>& files, bool inBackground) {
  std::vector<int> held;
  for (const auto& file : files) {
    if (file->replacedDescriptor() >= 0) held.push_back(file->replacedDescriptor());
  }
  if (inBackground && !held.empty()) {
    std::sort(held.begin(), held.end());
    const pid_t child = ::fork();
    if (child == 0) {
      // Only the replaced files stay open here: the last close of each frees its blocks.
      unsigned from = 0;
      for (int fd : held) {
        if (static_cast<unsigned>(fd) > from) ::syscall(SYS_close_range, from, fd - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
      }
      ::syscall(SYS_close_range, from, ~0u, 0);
      for (int fd : held)
        ::close(fd);
      ::_exit(0);
    }
    // The parent's close of a file the child holds frees nothing; without a child it frees all.
  }
  for (const auto& file : files)
    file->ReleaseReplaced();
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace dex
