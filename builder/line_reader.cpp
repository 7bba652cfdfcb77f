#include "builder/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace dex {

LineReader::LineReader(int fd, const std::string& path, const StopRequest& stop,
                       std::vector<char> start)
    : fd_(fd), path_(path), stop_(stop), buffer_(std::move(start)) {
  end_ = buffer_.size();
  buffer_.resize(std::max(kBlock, end_));
}

LineReader::LineReader(std::vector<char> text, const std::string& path)
    : fd_(-1), path_(path), buffer_(std::move(text)) {
  end_ = buffer_.size();
  eof_ = true;
}

// Moves the unread rest (less than kKept bytes) to the front and reads more after it.
void LineReader::Fill() {
  eotKnown_ = false;  // the buffer's bytes move: look again
  maskStart_ = SIZE_MAX;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    WaitReadable(fd_, stop_);
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      throw Error(kErrDeviceIo, path_ + ":" + std::to_string(number_ + 1) +
                                    ": cannot read the listing: " + std::strerror(errno));
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<std::size_t>(n);
    return;
  }
}

// A line of kKept bytes or more: its start is kept, the rest read past up to its line end (or
// to a Ctrl-Z, which ends the text after this line).
bool LineReader::DeliverLong(std::string_view& line) {
  eotKnown_ = false;
  maskStart_ = SIZE_MAX;
  long_.assign(buffer_.data() + begin_, kKept);
  offset_ += end_;
  begin_ = end_ = 0;
  while (!eof_) {
    Fill();
    const void* nl = std::memchr(buffer_.data(), '\n', end_);
    std::size_t len = nl != nullptr
                          ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data())
                          : end_;
    if (std::memchr(buffer_.data(), kEndOfText, len) != nullptr) {
      ended_ = true;
      break;
    }
    if (nl != nullptr) {
      if (PastLimit(len + 1)) return false;
      begin_ = len + 1;
      break;
    }
    if (PastLimit(end_)) return false;
    offset_ += end_;
    begin_ = end_ = 0;
  }
  return Deliver(line, long_.data(), long_.size());
}

}  // namespace dex
