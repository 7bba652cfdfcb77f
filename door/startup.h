// The door's start-up: the kit's session, the banner, the update and node flags, the survey of
// the database files and the welcome screen, then the main menu until the caller leaves.
#pragma once

#include <functional>
#include <string>

namespace dex {

// Takes the counts of the database, the area-code index and the eight class indexes into Door
// (whole records; a file that cannot be opened counts as empty; no index counts more than the
// database) and sizes the browse and candidate lists for the database's records. afterEach, when
// given, runs after each file, with last set after the tenth.
void MeasureDatabase(const std::function<void(bool last)>& afterEach = {});

// The door's main program: command-line tail in, exit status out (the kit ends the program by
// throwing ProgramEnd, which the caller of RunDialdex catches).
int RunDialdex(const std::string& commandTail);

}  // namespace dex
