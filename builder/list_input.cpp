#include "builder/list_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/error.h"
#include "base/text.h"
#include "builder/board_fields.h"
#include "builder/cp437_text.h"
#include "builder/guide_csv.h"
#include "builder/nodelist.h"
#include "builder/syncterm_list.h"
#include "listing/paths.h"

namespace dex {

namespace {

// Opens a FIFO the way a pipeline expects it: the open waits for the FIFO's writer (a writer
// that came after a build had refused and gone would wait for ever). A repeating timer cuts
// that wait into slices of kFifoSliceMicros, so that a stop request is seen within one.
int OpenFifoForWriter(const std::string& path, const StopRequest& stop) {
  constexpr long kFifoSliceMicros = 50000;
  struct sigaction tick {
  }, oldTick{};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the open returns EINTR at each tick
  ::sigaction(SIGALRM, &tick, &oldTick);
  itimerval slices{{0, kFifoSliceMicros}, {0, kFifoSliceMicros}}, off{}, oldTimer{};
  ::setitimer(ITIMER_REAL, &slices, &oldTimer);
  int fd = -1;
  int err = 0;
  while (!stop.requested()) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    err = errno;
    if (fd >= 0 || err != EINTR) break;
  }
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &oldTick, nullptr);
  if (stop.requested() && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  stop.Check();
  errno = err;
  return fd;
}

// Whether fd has bytes (or its end) to read at once.
bool ReadyNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Bytes of fd appended to out until it holds `want` bytes or the input ends; false at its end.
// With patient false it also stops when out holds a whole line and no more bytes are there yet.
bool ReadMore(int fd, std::vector<char>& out, std::size_t want, const std::string& path,
              const StopRequest& stop, bool patient = true) {
  while (out.size() < want) {
    if (!patient && !out.empty() && std::memchr(out.data(), '\n', out.size()) != nullptr &&
        !ReadyNow(fd)) {
      return true;
    }
    const std::size_t have = out.size();
    out.resize(std::min(want, have + LineReader::kBlock));
    WaitReadable(fd, stop);
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    out.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0)
      throw Error(kErrDeviceIo, path + ": cannot read the listing: " + std::strerror(errno));
    if (n == 0) return false;
  }
  return true;
}

std::string_view Head(const std::vector<char>& head) {
  return std::string_view(head.data(), head.size());
}

// Bytes that no text holds: NUL, or many control bytes besides tab, line ends and Ctrl-Z.
bool LooksBinary(std::string_view head) {
  std::size_t control = 0;
  for (char c : head) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return true;
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0x1A) ++control;
  }
  return control * 10 > head.size();
}

// The first line that is not blank.
std::string_view FirstTextLine(std::string_view head) {
  while (!head.empty()) {
    const std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!TrimBlanksAndTabs(line).empty()) return line;
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  return {};
}

// The UTF-8 test and the CRC of what follows the first line, over a list read in pieces.
class TextScan {
 public:
  explicit TextScan(bool wantCrc) : wantCrc_(wantCrc) {}
  void Add(std::string_view bytes) {
    utf8_.Add(bytes);
    if (!wantCrc_ || bytes.empty()) return;
    if (!pastFirstLine_) {
      const std::size_t nl = bytes.find('\n');
      if (nl == std::string_view::npos) return;
      pastFirstLine_ = true;
      bytes.remove_prefix(nl + 1);
      if (bytes.empty()) return;
    }
    // The last byte waits: a final Ctrl-Z is left out.
    if (held_) crc_.Add(std::string_view(&last_, 1));
    crc_.Add(bytes.substr(0, bytes.size() - 1));
    last_ = bytes.back();
    held_ = true;
  }
  bool utf8() const { return utf8_.IsUtf8Text(); }
  std::optional<uint16_t> crc() {
    if (!wantCrc_) return std::nullopt;
    if (held_ && last_ != '\x1A') crc_.Add(std::string_view(&last_, 1));
    held_ = false;
    return crc_.value();
  }

 private:
  bool wantCrc_;
  Utf8Check utf8_;
  Crc16 crc_;
  bool pastFirstLine_ = false;
  bool held_ = false;
  char last_ = 0;
};

}  // namespace

std::optional<ListKind> ListKindByName(std::string_view name) {
  for (ListKind kind :
       {ListKind::kPcboard, ListKind::kGuideCsv, ListKind::kSyncterm, ListKind::kNodelist}) {
    if (EqualsNoCaseAscii(name, ListKindName(kind))) return kind;
  }
  return std::nullopt;
}

const char* ListKindName(ListKind kind) {
  switch (kind) {
    case ListKind::kPcboard:
      return "pcboard";
    case ListKind::kGuideCsv:
      return "csv";
    case ListKind::kSyncterm:
      return "syncterm";
    case ListKind::kNodelist:
      return "nodelist";
  }
  return "?";
}

const char* ListKindDescription(ListKind kind) {
  switch (kind) {
    case ListKind::kPcboard:
      return "a PCBoard listing";
    case ListKind::kGuideCsv:
      return "the Telnet & Dial-Up BBS Guide's CSV";
    case ListKind::kSyncterm:
      return "a SyncTERM dialing directory";
    case ListKind::kNodelist:
      return "an FTN nodelist";
  }
  return "?";
}

ListKind DetectListKind(std::string_view head, std::string_view fileName,
                        std::optional<ListKind> forced, const std::string& shownPath) {
  head = WithoutByteOrderMark(head);
  const bool namedSyncterm = EqualsNoCaseAscii(fileName, "syncterm.lst");
  if (IsEncryptedSynctermList(head) ||
      (LooksBinary(head) && (namedSyncterm || forced == ListKind::kSyncterm))) {
    throw Error(kErrBadFileName,
                shownPath +
                    ": this SyncTERM dialing directory is encrypted (or is not text); "
                    "dexbuild cannot read it. Save the directory unencrypted from "
                    "SyncTERM and build from that copy; nothing was changed.");
  }
  if (forced.has_value()) return *forced;
  if (LooksLikeNodelist(head)) return ListKind::kNodelist;
  if (IsGuideCsvHeader(FirstTextLine(head))) return ListKind::kGuideCsv;
  if (LooksLikeSynctermList(head)) return ListKind::kSyncterm;
  return ListKind::kPcboard;
}

OpenedList::OpenedList(const std::string& typedPath, const std::string& shownPath,
                       const StopRequest& stop)
    : shownPath_(shownPath), stop_(stop) {
  foundPath_ = FindPathNoCase(typedPath);
  struct stat st;
  const bool fifo = ::stat(foundPath_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  fd_ =
      fifo ? OpenFifoForWriter(foundPath_, stop) : ::open(foundPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    throw Error(kErrFileNotFound,
                "cannot open the listing " + shownPath + ": " + std::strerror(errno));
  }
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    throw Error(kErrBadFileName, "cannot open the listing " + shownPath + ": it is a directory");
  }
  regular_ = S_ISREG(st.st_mode);
  if (regular_) size_ = static_cast<std::size_t>(st.st_size);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

void OpenedList::TellKind(std::optional<ListKind> forced) {
  ReadMore(fd_, head_, kSniffBytes, shownPath_, stop_, /*patient=*/false);
  const std::size_t slash = foundPath_.rfind('/');
  const std::string_view fileName = slash == std::string::npos
                                        ? std::string_view(foundPath_)
                                        : std::string_view(foundPath_).substr(slash + 1);
  kind_ = DetectListKind(Head(head_), fileName, forced, shownPath_);
  // A byte-order mark is no part of today's lists' text. A PCBoard listing is read as it
  // stands: its first line is a header line, which a mark in front does not change.
  if (kind_ != ListKind::kPcboard && Head(head_).substr(0, 3) == "\xEF\xBB\xBF") {
    head_.erase(head_.begin(), head_.begin() + 3);
  }
}

OpenedList::~OpenedList() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<LineReader> OpenedList::Reader(bool& utf8, std::optional<uint16_t>& crcOfText) {
  utf8 = false;
  crcOfText.reset();
  if (kind_ == ListKind::kPcboard) {
    return std::make_unique<LineReader>(fd_, shownPath_, stop_, std::move(head_));
  }
  TextScan scan(kind_ == ListKind::kNodelist);
  if (regular_) {
    // Read through once for the encoding, then from the start again for the entries. In
    // pieces of half a block, which stay in the cache for the scan (a mapping of the whole
    // file cost more to set up and take down than the copies); the block is then the reader's.
    std::vector<char> block(LineReader::kBlock);
    for (off_t offset = 0;;) {
      stop_.Check();
      const ssize_t n = ::pread(fd_, block.data(), LineReader::kBlock / 2, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw Error(kErrDeviceIo,
                    shownPath_ + ": cannot read the listing: " + std::strerror(errno));
      }
      if (n == 0) break;
      std::string_view bytes(block.data(), static_cast<std::size_t>(n));
      // The byte-order mark was taken off the head; the scan leaves it out as well.
      if (offset == 0 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
      scan.Add(bytes);
      offset += n;
    }
    utf8 = scan.utf8();
    crcOfText = scan.crc();
    std::vector<char>().swap(head_);
    char bom[3];
    const off_t start =
        ::pread(fd_, bom, 3, 0) == 3 && std::string_view(bom, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (::lseek(fd_, start, SEEK_SET) != start) {
      throw Error(kErrDeviceIo, shownPath_ + ": cannot read the listing: " + std::strerror(errno));
    }
    block.clear();  // its capacity kept: pages already in place
    return std::make_unique<LineReader>(fd_, shownPath_, stop_, std::move(block));
  }
  if (ReadMore(fd_, head_, kMaxListInMemory + 1, shownPath_, stop_) ||
      head_.size() > kMaxListInMemory) {
    throw Error(kErrOutOfMemory, shownPath_ + ": the list is longer than " +
                                     std::to_string(kMaxListInMemory >> 20) +
                                     " MB, more than dexbuild reads from a pipe; nothing was "
                                     "changed.");
  }
  scan.Add(Head(head_));
  utf8 = scan.utf8();
  crcOfText = scan.crc();
  return std::make_unique<LineReader>(std::move(head_), shownPath_);
}

}  // namespace dex
