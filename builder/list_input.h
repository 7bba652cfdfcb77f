// The lists named on dexbuild's command line: each opened (a file, a pipe or a FIFO), its first
// bytes read to tell which of the four formats it is, and then read whole by that format's
// reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/line_reader.h"
#include "builder/stop_request.h"
#include "listing/side_file.h"

namespace dex {

// The names --format takes: "pcboard", "csv", "syncterm", "nodelist".
std::optional<ListKind> ListKindByName(std::string_view name);
const char* ListKindName(ListKind kind);
// "a PCBoard listing", "the Telnet & Dial-Up BBS Guide's CSV", ...
const char* ListKindDescription(ListKind kind);

// How much of a list's start is read to tell its format (all of it when it is shorter).
inline constexpr std::size_t kSniffBytes = 16 * 1024;
// A list that is not a regular file is read into memory whole, up to this much.
inline constexpr std::size_t kMaxListInMemory = std::size_t{64} << 20;

// The format of a list from its first bytes (a byte-order mark taken off): an FTN nodelist, the
// guide's CSV, a SyncTERM directory, else a PCBoard listing (whose reader tells a file that is
// none of them). fileName is the list's name without its folder. Throws dex::Error naming
// shownPath for a SyncTERM directory that is encrypted: a "!encrypt" directive first, or bytes
// that are not text in a list named syncterm.lst or given as --format syncterm.
ListKind DetectListKind(std::string_view head, std::string_view fileName,
                        std::optional<ListKind> forced, const std::string& shownPath);

class OpenedList {
 public:
  // Opens the list through the case-insensitive lookup, each component as typed first (so that
  // of PCB.LST and pcb.lst the one the sysop named is read); a FIFO's open waits for its writer
  // (and for a stop request). Reads of it never block: a wait for its bytes waits for a stop
  // request too. shownPath, the upper-case form, names it in messages. Throws dex::Error
  // ("cannot open the listing PATH: reason", "... it is a directory").
  OpenedList(const std::string& typedPath, const std::string& shownPath, const StopRequest& stop);
  ~OpenedList();
  OpenedList(const OpenedList&) = delete;
  OpenedList& operator=(const OpenedList&) = delete;

  // Reads the list's start and tells its format (forced: that one): up to kSniffBytes, or less
  // when a line has come and no more is there yet (a pipe whose writer is slow). Throws
  // dex::Error as DetectListKind does, for a read error and for a stop request.
  void TellKind(std::optional<ListKind> forced);

  const std::string& shownPath() const { return shownPath_; }
  // The path the lookup found, as it is on disk.
  const std::string& foundPath() const { return foundPath_; }
  ListKind kind() const { return kind_; }  // after TellKind
  bool regularFile() const { return regular_; }
  // The bytes of a regular file (0 for anything else).
  std::size_t fileSize() const { return size_; }

  // The reader of the whole list (call once). For a PCBoard listing it reads on from the bytes
  // already read. For the other formats the list is first read through once, so that its
  // encoding is known before any entry is taken: a regular file from its start again after,
  // anything else into memory (at most kMaxListInMemory). utf8 tells whether the list is UTF-8
  // text with characters above 127; crcOfText is the CRC-16 of everything after the first
  // line's line end, a final Ctrl-Z left out (a nodelist's). Throws dex::Error for a read error,
  // a list too long to hold, a stop request.
  std::unique_ptr<LineReader> Reader(bool& utf8, std::optional<uint16_t>& crcOfText);

 private:
  std::string shownPath_;
  std::string foundPath_;
  StopRequest stop_;
  int fd_ = -1;
  bool regular_ = false;
  std::size_t size_ = 0;
  std::vector<char> head_;
  ListKind kind_ = ListKind::kPcboard;
};

}  // namespace dex
