// The door's start-up: the kit's session, the banner, the update and node flags, the survey of
// the database files and the welcome screen, then the main menu until the caller leaves.
#pragma once

#include <string>

namespace dex {

// The door's main program: command-line tail in, exit status out (the kit ends the program by
// throwing ProgramEnd, which the caller of RunDialdex catches).
int RunDialdex(const std::string& commandTail);

}  // namespace dex
