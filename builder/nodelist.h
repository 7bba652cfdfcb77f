// An FTN nodelist (FTS-5000): the weekly list of FidoNet or a sister network. CR LF lines;
// ";" comments; the first line ";A ... Nodelist for <day>, <date> -- Day number N : CRC", CRC
// being the CRC-16 of the rest; then entry lines "Keyword,Number,Name,Location,Sysop,Phone,
// Baud,Flags..." with underscores for blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builder/boards.h"
#include "builder/line_reader.h"

namespace dex {

// CRC-16 as XMODEM computes it (polynomial 0x1021, initial 0, no reflection), over bytes given
// in pieces.
class Crc16 {
 public:
  void Add(std::string_view bytes);
  uint16_t value() const { return crc_; }

 private:
  uint16_t crc_ = 0;
};

// Whether the start of a list is a nodelist: a first line ";A ..." that names a nodelist, or
// a first line other than a comment that is an entry (a keyword of the list or none, a number,
// at least seven fields).
bool LooksLikeNodelist(std::string_view head);

// The CRC the first line states (the number after its last ":"), if it states one.
std::optional<uint16_t> StatedNodelistCrc(std::string_view firstLine);

// Reads a nodelist into boards: each node with a published number or a telnet address (ITN,
// with the host of ITN, else of INA, else the system name when it is a host name) is a board
// named "zone:net/node"; the others are not for callers, and so are nodes marked MO (mail only)
// and Down. crcOfText is the CRC-16 of everything after the first line's line end, a final
// Ctrl-Z left out: when it differs from the one the first line states, a warning says so and the
// list is built all the same (sysops edit nodelists by hand). A line with fewer than 7 fields, an
// unknown keyword, a number that is none, an address longer than 255 characters or a port
// outside 1-65535 is skipped with a warning. Throws as LineReader and BoardList::Add do.
void ReadNodelist(LineReader& reader, std::optional<uint16_t> crcOfText, BoardList& boards,
                  ListReading& reading);

}  // namespace dex
