// One listing record on the screen.
#pragma once

namespace dex {

// CurrentRecord as five lines: a rule, then name, hours, speeds and phone, each labelled.
void ShowListingRecord();

}  // namespace dex
