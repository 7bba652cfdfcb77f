// The listing parser: picks the four fields of every board out of the PCBoard listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builder/line_reader.h"
#include "builder/stop_request.h"
#include "listing/formats.h"

namespace dex {

struct ParsedListing {
  std::vector<ListingRecord> boards;  // in listing order
  std::vector<std::string> warnings;  // an early end, named with its line
  bool convertedFromUtf8 = false;     // the listing was UTF-8 text, now CP437
};

// A separator line: its first five characters are "-----".
bool IsSeparatorLine(std::string_view line);

// The record of one board entry from its first two lines (line ends removed). Fields are cut
// at their columns; a short line gives blank-padded fields, whatever bytes the texts hold.
ListingRecord BoardFromLines(std::string_view line1, std::string_view line2);

// The header, up to the end of the first separator line, must lie within the listing's first
// 4 MB (a real header is a few kilobytes): an endless stream without one is refused rather than
// read for ever.
inline constexpr std::uint64_t kHeaderLimit = std::uint64_t{4} << 20;

// What one listing read into a database's boards gives besides them.
struct PcboardParse {
  std::vector<std::string> warnings;
  bool convertedFromUtf8 = false;
};

// Reads a PCBoard listing from `reader` and appends its boards to `boards` in listing order,
// and, when `lines` is not null, the line number of each board's first line to it. onBoard is
// called with this listing's board count after each board. A listing that is valid UTF-8 and
// holds characters above 127 (a sysop's editor or iconv made it) is read as code page 437
// text, as the PCBoard listing is published: its boards' fields are cut at their columns from
// the lines in CP437 (see builder/cp437_text.h). Any other listing's bytes are stored as they
// stand.
// Throws dex::Error (messages "PATH:LINE: ...") for an empty listing, one without a separator
// line (or none within kHeaderLimit), a read error, a stop request, and a board that would make
// `boards` hold more than 32,767 (onlyList: the listing alone is too long; otherwise the lists
// together are). A listing that ends early keeps its complete boards and gets a warning; an
// entry without its second line is dropped.
PcboardParse ParsePcboardListing(LineReader& reader, const std::string& shownPath,
                                 std::vector<ListingRecord>& boards, std::vector<uint32_t>* lines,
                                 const std::function<void(int)>& onBoard, bool onlyList = true);

// The same over a whole file read through its descriptor from its current offset (it may be
// non-blocking: a FIFO); every wait for more input also waits for stop.
ParsedListing ParseListing(std::FILE* in, const std::string& shownPath,
                           const std::function<void(int)>& onBoard, const StopRequest& stop = {});

}  // namespace dex
