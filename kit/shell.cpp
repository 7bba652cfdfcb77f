// The sysop's shell (F5): the caller waits, the minutes are given back.
#include <string>

#include "drivers/com.h"
#include "drivers/files.h"
#include "drivers/platform.h"
#include "drivers/screen.h"
#include "kit/session.h"

namespace dex {

void Session::DosShell() {
  auto& s = DoorSession;
  console.TimeCredit(1);
  PrintText(s.crlf + s.crlf + s.sysopName + " Has Exited To Dos, Please Wait ...", 1, 1);
  const std::string saved = CurrentDirectory();
  // The caller's bytes keep arriving meanwhile; the ring holds them until the door reads again.
  if (!console.line().ComFlush()) console.LostCarrier();
  console.platform().RunShell();
  if (!saved.empty()) ChangeDirectory(saved);  // a directory that could not be read stays as is
  console.screen().ScreenClearAll();
  console.ShowStatusLine(0);
  s.lastActivity = console.SecondsNow();
  console.TimeCredit(0);
  PrintText(s.crlf + "I'm Back!", 1, 1);
}

// On this system the current directory is one absolute path; there are no drive letters.
std::string Session::CurrentDirectory() {
  return CurrentDirectoryPath();
}

void Session::ChangeDirectory(const std::string& path) {
  if (path.empty()) return;
  (void)ChangeDirectoryPath(path);
}

}  // namespace dex
