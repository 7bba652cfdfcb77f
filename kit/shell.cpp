// The sysop's shell (F5): the caller waits, the minutes are given back.
#include <string>

#include "drivers/com.h"
#include "drivers/files.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/guards.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/session_clock.h"
#include "kit/status_line.h"
#include "kit/sysop.h"

namespace dex {

void DosShell() {
  auto& s = DoorSession;
  TimeCredit(1);
  PrintText(s.crlf + s.crlf + s.sysopName + " Has Exited To Dos, Please Wait ...", 1, 1);
  const std::string saved = CurrentDirectory();
  // The caller's bytes keep arriving meanwhile; the ring holds them until the door reads again.
  ComFlush();
  GetPlatform().RunShell();
  if (!saved.empty()) ChangeDirectory(saved);  // a directory that could not be read stays as is
  ScreenClearAll();
  ShowStatusLine(0);
  s.lastActivity = SecondsNow();
  TimeCredit(0);
  PrintText(s.crlf + "I'm Back!", 1, 1);
}

// On this system the current directory is one absolute path; there are no drive letters.
std::string CurrentDirectory() {
  return CurrentDirectoryPath();
}

void ChangeDirectory(const std::string& path) {
  if (path.empty()) return;
  (void)ChangeDirectoryPath(path);
}

}  // namespace dex
