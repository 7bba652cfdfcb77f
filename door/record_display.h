// One listing record on the screen.
#pragma once

#include <string>
#include <vector>

#include "listing/formats.h"
#include "listing/side_file.h"

namespace dex {

// The record's five lines as the caller gets them, with colour changes or without; a board with
// internet services gets a sixth, its addresses (ServicesText).
std::string ListingRecordBlock(const ListingRecord& record, bool colour,
                               const std::vector<Service>& services = {});

// The services as a caller types them into a client ("telnet bbs.example.net 2323, ssh
// bbs.example.net 22"), cut to what the address line has room for in 79 columns.
std::string ServicesText(const std::vector<Service>& services);

class DoorIo;

// The record as five lines: a rule, then name, hours, speeds and phone, each labelled; then the
// addresses of a board with internet services. Each line is a page-stop point.
void ShowListingRecord(DoorIo& io, const ListingRecord& CurrentRecord,
                       const std::vector<Service>& services = {});

}  // namespace dex
