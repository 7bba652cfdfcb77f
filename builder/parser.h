// The listing parser: picks the four fields of every board out of the PCBoard listing.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// Reads the listing from in. shownPath names it in messages ("PATH:LINE: ..."). onBoard is
// called with the board count after each board. Lines end with LF or CR LF and may be of any
// length; a Ctrl-Z that begins a line or ends the last one ends the text, as DOS editors
// leave it. in is read through its descriptor, from its current offset.
// Throws dex::Error for an empty listing, one without a separator line, a read error and a
// listing of more than 32,767 boards. A listing that ends early keeps its complete boards and
// gets a warning; an entry without its second line is dropped.
ParsedListing ParseListing(std::FILE* in, const std::string& shownPath,
                           const std::function<void(int)>& onBoard);

}  // namespace dex
