#include "builder/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::size_t LineReader::NewlineFrom(std::size_t from) {
  while (from < end_) {
    const std::size_t start = from & ~std::size_t{63};
    if (start != maskStart_) {
      maskStart_ = start;
      mask_ = 0;
      const char* p = buffer_.data() + start;
      const std::size_t n = std::min<std::size_t>(64, end_ - start);
#if defined(__SSE2__)
      if (n == 64) {
        const __m128i nl = _mm_set1_epi8('\n');
        for (int i = 0; i < 4; ++i) {
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
          const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)));
          mask_ |= uint64_t{bits} << (16 * i);
        }
      } else
#endif
      {
        for (std::size_t i = 0; i < n; ++i)
          mask_ |= uint64_t{p[i] == '\n'} << i;
      }
      // A short mask at the end of the bytes is made again when more come.
      if (n < 64) maskStart_ = SIZE_MAX;
    }
    const uint64_t ahead = mask_ >> (from - start);
    if (ahead != 0) return from + static_cast<std::size_t>(__builtin_ctzll(ahead));
    from = start + 64;
  }
  return end_;
}

bool LineReader::Next(std::string_view& line) {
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

bool LineReader::PastLimit(std::size_t pos) {
  if (limit_ == 0 || offset_ + pos <= limit_) return false;
  limitPassed_ = true;
  return true;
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

bool LineReader::Deliver(std::string_view& line, const char* start, std::size_t len) {
  if (len > 0 && start[len - 1] == '\r') --len;
  ++number_;
  line = std::string_view(start, len);
  return true;
}

}  // namespace dex
