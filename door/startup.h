// The door's start-up: the kit's session, the banner, the update and node flags, the survey of
// the database files and the welcome screen, then the main menu until the caller leaves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/database.h"
#include "kit/console.h"

namespace dex {

class Session;

// The counts of the database, the area-code index and the eight class indexes (whole records;
// a file that cannot be opened counts as empty; no index counts more than the database).
// afterEach, when given, runs after each file, with last set after the tenth. `unreadable`, when
// given, gets the path and the reason of each file that cannot be opened.
DatabaseCounts MeasureDatabase(const std::function<void(bool last)>& afterEach = {},
                               std::vector<std::string>* unreadable = nullptr);

// The door's main program over a session layer whose console has nothing open yet:
// command-line tail in; how the session ended out (its exit status, and a line for the BBS's
// log when there is one).
SessionEnd RunDialdex(Session& session, const std::string& commandTail);

}  // namespace dex
