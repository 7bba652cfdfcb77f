// The listing parser: picks the four fields of every board out of the PCBoard listing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builder/stop_request.h"
#include "listing/formats.h"

namespace dex {

struct ParsedListing {
  std::vector<ListingRecord> boards;  // in listing order
  std::vector<std::string> warnings;  // an early end, named with its line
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

// Reads the listing from in. shownPath names it in messages ("PATH:LINE: ..."). onBoard is
// called with the board count after each board. Lines end with LF or CR LF and may be of any
// length; the first Ctrl-Z anywhere ends the text, as DOS text files mean it (the bytes before
// it on its line are the last line). in is read through its descriptor, from its current
// offset; it may be non-blocking (a FIFO). Every wait for more input also waits for stop.
// Throws dex::Error for an empty listing, one without a separator line (or none within
// kHeaderLimit), a read error, a stop request and a listing of more than 32,767 boards. A
// listing that ends early keeps its complete boards and gets a warning; an entry without its
// second line is dropped.
ParsedListing ParseListing(std::FILE* in, const std::string& shownPath,
                           const std::function<void(int)>& onBoard, const StopRequest& stop = {});

}  // namespace dex
