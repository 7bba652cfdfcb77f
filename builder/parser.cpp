#include "builder/parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "base/text.h"

namespace dex {

namespace {

// Lines of the listing, one at a time, numbered from 1, read in large blocks. Every wait for
// more of the listing also waits for a stop request, and every block read looks at it.
class LineReader {
 public:
  LineReader(std::FILE* in, const std::string& path, const StopRequest& stop)
      : fd_(::fileno(in)), path_(path), stop_(stop) {
    buffer_.resize(kBlock);
  }

  // The next line without its line end; false at the end of the text, and when the line would
  // end past the limit (limitPassed() tells). The view lasts until the next call.
  bool Next(std::string_view& line) {
    if (ended_) return false;
    for (;;) {
      const char* start = buffer_.data() + begin_;
      const std::size_t avail = end_ - begin_;
      const void* nl = std::memchr(start, '\n', avail);
      const std::size_t len =
          nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
      // DOS end of text: the first Ctrl-Z anywhere ends the listing; the bytes before it on
      // its line are the last line.
      if (const void* eof = std::memchr(start, kEndOfText, len)) {
        std::size_t before = static_cast<std::size_t>(static_cast<const char*>(eof) - start);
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

  int number() const { return number_; }
  // From now on a line that does not end within the first `bytes` bytes of the listing is not
  // delivered: Next returns false and limitPassed() is true. 0 lifts the limit.
  void SetLimit(std::uint64_t bytes) { limit_ = bytes; }
  bool limitPassed() const { return limitPassed_; }

 private:
  static constexpr std::size_t kBlock = 128 * 1024;
  // The fields lie in the first 79 columns: of a longer line only this much is kept, so that
  // memory stays bounded whatever the listing holds.
  static constexpr std::size_t kKept = kBlock / 2;
  static constexpr char kEndOfText = '\x1A';

  // Whether buffer position pos lies past the limit.
  bool PastLimit(std::size_t pos) {
    if (limit_ == 0 || offset_ + pos <= limit_) return false;
    limitPassed_ = true;
    return true;
  }

  // Moves the unread rest (less than kKept bytes) to the front and reads more after it.
  void Fill() {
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

  // A line of kKept bytes or more: its start is kept, the rest read past up to its line end
  // (or to a Ctrl-Z, which ends the text after this line).
  bool DeliverLong(std::string_view& line) {
    long_.assign(buffer_.data() + begin_, kKept);
    offset_ += end_;
    begin_ = end_ = 0;
    while (!eof_) {
      Fill();
      const void* nl = std::memchr(buffer_.data(), '\n', end_);
      std::size_t len =
          nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data())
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

  bool Deliver(std::string_view& line, const char* start, std::size_t len) {
    if (len > 0 && start[len - 1] == '\r') --len;
    ++number_;
    line = std::string_view(start, len);
    return true;
  }

  int fd_;
  const std::string& path_;
  StopRequest stop_;
  std::vector<char> buffer_;
  std::string long_;  // the kept start of an over-long line
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t offset_ = 0;  // the listing's byte offset of buffer_[0]
  std::uint64_t limit_ = 0;
  int number_ = 0;
  bool eof_ = false;
  bool ended_ = false;
  bool limitPassed_ = false;
};

// The boards' memory is taken a stretch at a time just ahead of the boards that fill it, with one
// call each (Linux: MADV_POPULATE_WRITE): a page fault a page costs more than parsing the page's
// boards. Elsewhere, or on an older kernel, the pages come one fault at a time as before.
void TakeMemoryAhead(std::vector<ListingRecord>& boards) {
  constexpr std::size_t kStretch = 1024;  // boards
  if (boards.size() % kStretch != 0) return;
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(boards.data() + boards.size());
  const auto to = reinterpret_cast<uintptr_t>(
      boards.data() + std::min(boards.size() + kStretch, boards.capacity()));
  const uintptr_t first = (from + page - 1) & ~(page - 1), last = to & ~(page - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

std::string_view Columns(std::string_view line, std::size_t from1, std::size_t width) {
  if (line.size() < from1) return {};
  return line.substr(from1 - 1, width);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool IsSeparatorLine(std::string_view line) {
  return line.substr(0, 5) == "-----";
}

ListingRecord BoardFromLines(std::string_view line1, std::string_view line2) {
  ListingRecord r;
  SetField(r.phone, Columns(line1, 1, kPhoneWidth));
  SetField(r.bbsSysopName, TrimRight(Columns(line1, 18, kNameWidth)));
  SetField(r.hoursFeatures, TrimRight(Columns(line2, 18, kHoursWidth)));
  SetField(r.baudSupport, Trim(Columns(line2, 1, kBaudWidth)));
  return r;
}

ParsedListing ParseListing(std::FILE* in, const std::string& path,
                           const std::function<void(int)>& onBoard, const StopRequest& stop) {
  ParsedListing result;
  LineReader reader(in, path, stop);
  // Room for every board the database can hold: no copying as the list grows (pages that are
  // never used cost no memory).
  result.boards.reserve(static_cast<std::size_t>(kMaxRecords));
  std::string_view line;
  std::string first;  // the entry's first line, kept while the second is read

  auto skipToSeparator = [&]() {
    while (reader.Next(line)) {
      if (IsSeparatorLine(line)) return true;
    }
    return false;
  };
  auto addBoard = [&](std::string_view line2) {
    if (result.boards.size() >= static_cast<std::size_t>(kMaxRecords)) {
      throw Error(kErrBadRecordNumber,
                  path + ":" + std::to_string(reader.number()) +
                      ": the listing holds more than 32,767 boards, more than the database's "
                      "16-bit record numbers allow; nothing was changed.");
    }
    TakeMemoryAhead(result.boards);
    result.boards.push_back(BoardFromLines(first, line2));
    if (onBoard) onBoard(static_cast<int>(result.boards.size()));
  };
  auto builtSoFar = [&]() {
    return Plural(result.boards.size(), "complete board before it was built.",
                  "complete boards before it were built.");
  };
  auto endedInEntry = [&](int firstLine) {
    result.warnings.push_back(path + ":" + std::to_string(reader.number()) +
                              ": the listing ends here, inside the entry that begins at line " +
                              std::to_string(firstLine) + "; that entry was dropped; the " +
                              builtSoFar());
  };
  auto endedBeforeSeparator = [&](int firstLine) {
    result.warnings.push_back(
        path + ":" + std::to_string(reader.number()) +
        ": the listing ends here, before the separator line that closes the entry at line " +
        std::to_string(firstLine) + "; " +
        Plural(result.boards.size(), "board was", "boards were") + " built.");
  };

  // An endless stream (a device, a pipe that never stops) without a separator line is no
  // listing: the header must end within its first kHeaderLimit bytes.
  reader.SetLimit(kHeaderLimit);
  auto noSeparator = [&]() {
    if (reader.limitPassed()) {
      throw Error(kErrInputPastEnd,
                  path + ":" + std::to_string(reader.number() + 1) +
                      ": no separator line (one beginning with \"-----\") in the first " +
                      std::to_string(kHeaderLimit >> 20) +
                      " MB of the listing; this is not a PCBoard listing.");
    }
  };
  if (!reader.Next(line)) {
    noSeparator();
    throw Error(kErrInputPastEnd, path + ": the listing is empty; it holds no PCBoard listing.");
  }
  while (!IsSeparatorLine(line)) {
    if (!reader.Next(line)) {
      noSeparator();
      throw Error(kErrInputPastEnd,
                  path + ":" + std::to_string(reader.number()) +
                      ": the listing ends without a separator line (one beginning with "
                      "\"-----\"); this is not a PCBoard listing.");
    }
  }
  reader.SetLimit(0);

  // First section: every entry's first line begins with "(".
  bool sectionBreak = false;
  while (reader.Next(line)) {
    if (line.empty() || line[0] != '(') {
      sectionBreak = true;
      break;
    }
    first.assign(line);
    int firstLine = reader.number();
    if (!reader.Next(line)) {
      endedInEntry(firstLine);
      return result;
    }
    addBoard(line);
    if (!skipToSeparator()) {
      endedBeforeSeparator(firstLine);
      return result;
    }
  }
  // No section break, or one that runs to the end: the listing has no second section.
  if (!sectionBreak || !skipToSeparator()) return result;

  // Second section: the first line is not tested.
  while (reader.Next(line)) {
    first.assign(line);
    int firstLine = reader.number();
    if (!reader.Next(line)) {
      // Blank lines after the last separator are the end of the text, not an entry.
      if (!Trim(first).empty()) endedInEntry(firstLine);
      return result;
    }
    addBoard(line);
    if (!skipToSeparator()) {
      endedBeforeSeparator(firstLine);
      return result;
    }
  }
  return result;
}

}  // namespace dex
