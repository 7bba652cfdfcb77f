// The door's one fatal-error handler.
#include "door/fatal_error.h"

#include <exception>
#include <new>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "door/door_state.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"
#include "kit/session_clock.h"

namespace dex {

void RunUnderFatalErrorHandler(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    Door.ErrorReport = "error " + std::to_string(error.number()) + ": " + error.what();
    FatalError(error.number());
  } catch (const std::bad_alloc&) {
    Door.ErrorReport = "error " + std::to_string(kErrOutOfMemory) + ": out of memory";
    FatalError(kErrOutOfMemory);
  } catch (const std::exception& error) {
    Door.ErrorReport = "error " + std::to_string(kErrIllegalFunction) + ": " + error.what();
    FatalError(kErrIllegalFunction);
  }
}

const std::string& FatalErrorReport() {
  return Door.ErrorReport;
}

void FatalError(int errorNumber) {
  ScreenClearWindow();
  ConsoleWrite("\r\n\r\nError in Module VELDOOR. Error # = " + NumberText(errorNumber) +
               "\r\n\r\n");
  WaitSecondsUnlessStopped(5);  // a request to end or a hang-up has nobody to wait for
  if (!DoorSession.local) ComClose();
  EndProgram(1);
}

}  // namespace dex
