#include "drivers/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/clock.h"

namespace dex {

namespace {

// The terminal's own name opened again: a description of its own, so its O_NONBLOCK is the
// door's alone. -1 when there is no such name or it is not the same terminal.
int OpenOwnDescription(int fd) {
  char name[256];
  struct stat was {
  }, now{};
  if (ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &was) != 0) return -1;
  int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  if (fstat(own, &now) != 0 || now.st_rdev != was.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) {
  if (fd < 0) return;
  fd_ = OpenOwnDescription(fd);
  if (fd_ >= 0) {
    own_ = true;
    return;
  }
  fd_ = fd;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    restoreFlagsOf_ = fd;
    savedFlags_ = flags;
  }
}

TerminalOutput::~TerminalOutput() {
  Release();
}

void TerminalOutput::Release() {
  if (restoreFlagsOf_ >= 0) fcntl(restoreFlagsOf_, F_SETFL, savedFlags_);
  restoreFlagsOf_ = -1;
  if (own_ && fd_ >= 0) close(fd_);
  own_ = false;
  fd_ = -1;
  backlog_.clear();
}

bool TerminalOutput::WriteSome() {
  while (!backlog_.empty()) {
    ssize_t n = write(fd_, backlog_.data(), backlog_.size());
    if (n > 0) {
      backlog_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full terminal: the bytes wait for the next look, never given up.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    gone_ = true;  // EIO (hung up), EBADF, ...: the terminal is not there any more
    backlog_.clear();
    return false;
  }
  return true;
}

bool TerminalOutput::Flush() {
  if (fd_ < 0 || gone_) return false;
  return WriteSome();
}

void TerminalOutput::Send(std::string_view bytes) {
  if (fd_ < 0 || gone_ || bytes.empty()) return;
  backlog_.append(bytes);
  WriteSome();
}

bool TerminalOutput::FlushWithin(int millis) {
  if (fd_ < 0 || gone_) return false;
  if (!WriteWithin(fd_, backlog_.data(), backlog_.size(), millis)) return false;
  backlog_.clear();
  return true;
}

bool WriteWithin(int fd, const char* data, std::size_t size, int millis) {
  const int64_t deadline = MonotonicNowMillis() + millis;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t left = deadline - MonotonicNowMillis();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace dex
