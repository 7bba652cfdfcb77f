#include "builder/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "base/error.h"
#include "listing/paths.h"

namespace dex {

namespace {

Error WriteError(const std::string& name, const char* what, int err) {
  return Error(err == ENOSPC ? kErrDiskFull : kErrDeviceIo,
               std::string("cannot ") + what + " " + name + ": " + std::strerror(err));
}

}  // namespace

PendingFile::PendingFile(const std::string& dir, std::string name)
    : dir_(dir), name_(std::move(name)) {
  std::string pattern = JoinPath(dir_, ".dexbuild-" + name_ + "-XXXXXX");
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  fd_ = ::mkstemp(path.data());
  if (fd_ < 0) throw WriteError(name_, "create a temporary file for", errno);
  tempPath_ = path.data();
  // The permissions of the file it replaces (other nodes' users may need to read it), else
  // those a plain create would give; mkstemp makes 0600.
  struct stat old;
  auto previous = EntriesMatchingNoCase(dir_, name_);
  if (!previous.empty() && ::stat(JoinPath(dir_, previous.front()).c_str(), &old) == 0 &&
      S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  buffer_.reset(new unsigned char[kBufferSize]);
}

PendingFile::~PendingFile() {
  Abandon();
}

void PendingFile::Write(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  length_ += static_cast<int64_t>(bytes.size());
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
  if (buffered_ + size > kBufferSize) Flush();
  unsigned char* room = buffer_.get() + buffered_;
  buffered_ += size;
  length_ += static_cast<int64_t>(size);
  return room;
}

void PendingFile::WriteOut(const unsigned char* data, std::size_t size) {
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
  WriteOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

void PendingFile::Finish() {
  Flush();
  // Start writing the data out now; Sync waits for it, so the files go to disk together.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PendingFile::Sync() {
  // EINVAL: a file system that cannot sync; the data is written all the same.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) throw WriteError(name_, "write", errno);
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
  for (const std::string& other : EntriesMatchingNoCase(dir_, name_)) {
    if (other != name_) ::unlink(JoinPath(dir_, other).c_str());
  }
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
  for (std::size_t i = 0; i < count; ++i) {
    jobs[i] = {&work, i, {}, false};
    jobs[i].started = ::pthread_create(
                          &jobs[i].thread, nullptr,
                          [](void* arg) -> void* {
                            auto* job = static_cast<Job*>(arg);
                            (*job->work)(job->index);
                            return nullptr;
                          },
                          &jobs[i]) == 0;
    if (!jobs[i].started) work(i);  // no thread to be had: done here and now
  }
  for (Job& job : jobs) {
    if (job.started) ::pthread_join(job.thread, nullptr);
  }
}

}  // namespace

void SyncAll(const std::vector<std::unique_ptr<PendingFile>>& files) {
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

void ReleaseAllReplaced(const std::vector<std::unique_ptr<PendingFile>>& files) {
  Together(files.size(), [&](std::size_t i) { files[i]->ReleaseReplaced(); });
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace dex
