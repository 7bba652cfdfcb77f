// The door's one fatal-error handler.
#pragma once

#include <functional>
#include <string>

namespace dex {

class Console;

// Runs `body` under the handler: a dex::Error, running out of memory or any other exception
// that escapes it ends the session through FatalError with the number that stands for it. The
// end of the session (SessionEnd) passes through. A lock held by another process (the door's
// error 70) never arrives here: the record reads pass it over themselves.
void RunUnderFatalErrorHandler(Console& console, const std::function<void()>& body);

// The handler's end: the error number on both screens, five seconds' wait, the line closed, the
// session ended with status 1 and `report` (the number and text of the error) as the line for
// the sysop's log, since the local screen may be absent (the caller on stdio).
[[noreturn]] void FatalError(Console& console, int errorNumber, const std::string& report);

}  // namespace dex
