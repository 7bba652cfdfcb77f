// The door's one fatal-error handler.
#include "door/fatal_error.h"

#include <exception>
#include <new>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "drivers/com.h"
#include "drivers/screen.h"
#include "kit/console.h"

namespace dex {

void RunUnderFatalErrorHandler(Console& console, const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    FatalError(console, error.number(),
               "error " + std::to_string(error.number()) + ": " + error.what());
  } catch (const std::bad_alloc&) {
    FatalError(console, kErrOutOfMemory,
               "error " + std::to_string(kErrOutOfMemory) + ": out of memory");
  } catch (const std::exception& error) {
    FatalError(console, kErrIllegalFunction,
               "error " + std::to_string(kErrIllegalFunction) + ": " + error.what());
  }
}

void FatalError(Console& console, int errorNumber, const std::string& report) {
  try {
    console.screen().ScreenClearWindow();
    console.ConsoleWrite("\r\n\r\nError in Module VELDOOR. Error # = " + NumberText(errorNumber) +
                         "\r\n\r\n");
    console.WaitSecondsUnlessStopped(5);  // a request to end or a hang-up has nobody to wait for
    if (!console.DoorSession.local) console.line().ComClose();
  } catch (SessionEnd& end) {
    end.logLine = report;  // the caller hung up on the message: the log still gets the error
    throw;
  }
  throw SessionEnd{1, report};
}

}  // namespace dex
