// One listing record on the screen.
#pragma once

#include <string>

#include "listing/formats.h"

namespace dex {

// The record's five lines as the caller gets them, with colour changes or without.
std::string ListingRecordBlock(const ListingRecord& record, bool colour);

class DoorIo;

// The record as five lines: a rule, then name, hours, speeds and phone, each labelled.
void ShowListingRecord(DoorIo& io, const ListingRecord& CurrentRecord);

}  // namespace dex
