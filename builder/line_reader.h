// The lines of a list, one at a time, numbered from 1: read from a descriptor in large blocks
// (each wait for more also waits for a stop request), or from text already in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder/stop_request.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dex {

class LineReader {
 public:
  // Reads fd from its current offset; `start` holds bytes already taken from it, which come
  // first. fd may be non-blocking (a FIFO). path names the list in messages ("PATH:LINE: ...").
  LineReader(int fd, const std::string& path, const StopRequest& stop,
             std::vector<char> start = {});
  // The lines of a whole text held in memory.
  LineReader(std::vector<char> text, const std::string& path);

  // The next line without its line end (LF or CR LF); false at the end of the text, and when
  // the line would end past the limit (limitPassed() tells). The first Ctrl-Z anywhere ends
  // the text, as DOS text files mean it: the bytes before it on its line are the last line. Of
  // a line longer than kKept bytes (read from a descriptor) only the first kKept are kept. The
  // view lasts until the next call. Throws dex::Error for a read error or a stop request.
  bool Next(std::string_view& line);

  // Whether the next call to Next leaves the lines delivered so far where they are: it need not
  // read more, which moves them (or, for an over-long line, writes over them). While this holds
  // before each call, views of those lines stay valid.
  bool NextKeepsLines() const { return eof_ || begin_ < newlinesEnd_; }

  // The number of the line Next delivered last.
  int number() const { return number_; }
  // From now on a line that does not end within the first `bytes` bytes of the list is not
  // delivered: Next returns false and limitPassed() is true. 0 lifts the limit.
  void SetLimit(std::uint64_t bytes) {
    limit_ = bytes;
    quickEnd_ = 0;
  }
  bool limitPassed() const { return limitPassed_; }

  static constexpr std::size_t kBlock = 128 * 1024;
  // The fields of a line lie at its start: of a longer line only this much is kept, so that
  // memory stays bounded whatever the list holds.
  static constexpr std::size_t kKept = kBlock / 2;

 private:
  static constexpr char kEndOfText = '\x1A';

  bool PastLimit(std::size_t pos);
  bool NextSlow(std::string_view& line);
  bool NextAnyLine(std::string_view& line);
  void Fill();
  void FindLastNewline();
  bool DeliverLong(std::string_view& line);
  bool Deliver(std::string_view& line, const char* start, std::size_t len);

  // The first Ctrl-Z at or after begin_ in the buffer, or end_ when there is none: looked for
  // once a block, not once a line (the text ends at the first one, so a Ctrl-Z found stays the
  // first while begin_ moves up to it).
  std::size_t EndOfTextFrom() {
    if (!eotKnown_) {
      const void* z =
          end_ > begin_ ? std::memchr(buffer_.data() + begin_, kEndOfText, end_ - begin_) : nullptr;
      eot_ = z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data())
                          : end_;
      eotKnown_ = true;
    }
    return eot_;
  }

  // The first '\n' at or after `from` and before end_, or end_: from a mask of 64 bytes at a
  // time, which the lines that follow share (most lines are short).
  std::size_t NewlineFrom(std::size_t from);

  int fd_;
  const std::string& path_;
  StopRequest stop_;
  std::vector<char> buffer_;
  std::string long_;  // the kept start of an over-long line
  std::size_t begin_ = 0, end_ = 0;
  std::size_t eot_ = 0;  // for EndOfTextFrom
  bool eotKnown_ = false;
  std::size_t maskStart_ = SIZE_MAX;  // for NewlineFrom: the 64 bytes the mask stands for
  uint64_t mask_ = 0;
  std::uint64_t offset_ = 0;  // the list's byte offset of buffer_[0]
  std::uint64_t limit_ = 0;
  // A line that ends before this position ends before the first Ctrl-Z and within the limit, and
  // is delivered at once; 0 whenever that has to be found again (after a read, a new limit).
  std::size_t quickEnd_ = 0;
  std::size_t newlinesEnd_ = 0;  // just past the last '\n' in the bytes read, or 0
  int number_ = 0;
  bool eof_ = false;
  bool ended_ = false;
  bool limitPassed_ = false;
};

// In line: called for every line of a list.
inline std::size_t LineReader::NewlineFrom(std::size_t from) {
  while (from < end_) {
    const std::size_t start = from & ~std::size_t{63};
    if (start != maskStart_) {
      maskStart_ = start;
      const char* p = buffer_.data() + start;
      const std::size_t n = std::min<std::size_t>(64, end_ - start);
      uint64_t mask = 0;  // in a register: a store through p might be taken to change mask_
#if defined(__SSE2__)
      if (n == 64) {
        // Written out: the compiler keeps a loop of four here, with its counter and shifts.
        const __m128i nl = _mm_set1_epi8('\n');
        auto bits = [&](int i) -> uint64_t {
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
          return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)));
        };
        mask = bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
      } else
#endif
      {
        for (std::size_t i = 0; i < n; ++i)
          mask |= uint64_t{p[i] == '\n'} << i;
      }
      mask_ = mask;
      // A short mask at the end of the bytes is made again when more come.
      if (n < 64) maskStart_ = SIZE_MAX;
    }
    const uint64_t ahead = mask_ >> (from - start);
    if (ahead != 0) return from + static_cast<std::size_t>(__builtin_ctzll(ahead));
    from = start + 64;
  }
  return end_;
}

inline bool LineReader::PastLimit(std::size_t pos) {
  if (limit_ == 0 || offset_ + pos <= limit_) return false;
  limitPassed_ = true;
  return true;
}

inline bool LineReader::Deliver(std::string_view& line, const char* start, std::size_t len) {
  if (len > 0 && start[len - 1] == '\r') --len;
  ++number_;
  line = std::string_view(start, len);
  return true;
}

inline bool LineReader::Next(std::string_view& line) {
  // Most lines end in the bytes read, before any Ctrl-Z and within the limit.
  const std::size_t newline = NewlineFrom(begin_);
  if (newline < quickEnd_) {
    const char* start = buffer_.data() + begin_;
    const std::size_t len = newline - begin_;
    begin_ = newline + 1;
    return Deliver(line, start, len);
  }
  return NextSlow(line);
}

}  // namespace dex
