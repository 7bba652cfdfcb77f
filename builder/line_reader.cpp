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
  FindLastNewline();
}

LineReader::LineReader(std::vector<char> text, const std::string& path)
    : fd_(-1), path_(path), buffer_(std::move(text)) {
  end_ = buffer_.size();
  eof_ = true;
}

// Any line, and where the lines that follow may be delivered at once.
bool LineReader::NextSlow(std::string_view& line) {
  const bool delivered = NextAnyLine(line);
  if (ended_) {
    quickEnd_ = 0;
  } else {
    const std::uint64_t limitEnd = limit_ == 0        ? UINT64_MAX
                                   : limit_ > offset_ ? limit_ - offset_
                                                      : 0;
    quickEnd_ = static_cast<std::size_t>(std::min<std::uint64_t>(EndOfTextFrom(), limitEnd));
  }
  return delivered;
}

bool LineReader::NextAnyLine(std::string_view& line) {
  if (ended_) return false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t avail = end_ - begin_;
    const std::size_t newline = NewlineFrom(begin_);
    const char* nl = newline < end_ ? buffer_.data() + newline : nullptr;
    const std::size_t len = nl != nullptr ? newline - begin_ : avail;
    if (const std::size_t eot = EndOfTextFrom(); eot < begin_ + len) {
      std::size_t before = eot - begin_;
      if (PastLimit(begin_ + before)) return false;
      ended_ = true;
      begin_ = end_;
      return before > 0 && Deliver(line, start, before);
    }
    if (nl != nullptr) {
      if (PastLimit(begin_ + len + 1)) return false;
      begin_ += len + 1;
      return Deliver(line, start, len);
    }
    if (PastLimit(end_)) return false;
    if (eof_) {
      ended_ = true;
      begin_ = end_;
      return avail > 0 && Deliver(line, start, avail);
    }
    if (avail >= kKept) return DeliverLong(line);
    Fill();
  }
}

// Moves the unread rest (less than kKept bytes) to the front and reads more after it.
void LineReader::Fill() {
  quickEnd_ = 0;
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
    FindLastNewline();
    return;
  }
}

// Looked for from the end: found within the last line or so.
void LineReader::FindLastNewline() {
  const void* nl = end_ > 0 ? ::memrchr(buffer_.data(), '\n', end_) : nullptr;
  newlinesEnd_ = nl != nullptr
                     ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1
                     : 0;
}

// A line of kKept bytes or more: its start is kept, the rest read past up to its line end (or
// to a Ctrl-Z, which ends the text after this line).
bool LineReader::DeliverLong(std::string_view& line) {
  quickEnd_ = 0;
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
