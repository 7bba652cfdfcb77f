// The door's one fatal-error handler.
#pragma once

#include <functional>
#include <string>

namespace dex {

// Runs `body` under the handler: an Error, running out of memory or any other exception that
// escapes it ends the program through FatalError with the number that stands for it. The end of
// the program (ProgramEnd) passes through. A lock held by another process (the door's error 70)
// never arrives here: the record reads pass it over themselves.
void RunUnderFatalErrorHandler(const std::function<void()>& body);

// The handler's end: the error number on both screens, five seconds' wait, the line closed, the
// program ended with status 1.
[[noreturn]] void FatalError(int errorNumber);

// The number and text of the error that reached the handler, or empty; main writes it on
// standard error, since the local screen may be absent (caller on stdio).
const std::string& FatalErrorReport();

}  // namespace dex
