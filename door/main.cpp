// dialdex CONFIG: the listing door for one caller on one node.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "door/startup.h"
#include "drivers/com.h"
#include "drivers/platform.h"
#include "drivers/real_platform.h"
#include "drivers/screen.h"
#include "kit/console.h"
#include "kit/session.h"

namespace {

// Turns the command line into one run of the door and the outcome into an exit status. The
// arguments are joined into one string for RunDialdex, which runs with a platform installed for
// the whole process. Failure texts go to standard error only after the sysop's terminal has been
// restored.
constexpr const char* kUsage = "usage: dialdex CONFIG";

// Standard C output rather than iostreams: the door's start-up then pays for no stream and
// locale set-up it never uses.
void PrintHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Dialdex Door: A Database of PCBoards, Version 1.6.\n"
      "Run by the board for one caller on one node. CONFIG is the door configuration\n"
      "file (drop-file directory, board name, drop-file kind: 1 = PCBOARD.SYS,\n"
      "2 = DOOR32.SYS, else DOOR.SYS). The database files are read from the current\n"
      "directory.\n"
      "\n"
      "Environment: DIALDEX_COM1 ... DIALDEX_COM4 name what stands for each port: a tty\n"
      "device path, \"stdio\", \"fd:N\" (an inherited socket or pty) or\n"
      "\"tcp:HOST:PORT\" (a port the board listens on). DIALDEX_LINE, in the same\n"
      "forms, names the caller's line whatever the drop file says.\n"
      "DIALDEX_TELNET=auto|on|off: telnet on socket lines (auto: on for an inherited\n"
      "TCP socket whose peer is not a loopback address). DIALDEX_CHARSET=cp437|utf8:\n"
      "what the caller's terminal shows (utf8 translates the PC's characters).\n"
      "See dialdex(1) and the sysop's guide.\n",
      kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
      PrintHelp();
      return 0;
    }
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  dex::SessionEnd end;
  try {
    // The session's objects, each over the ones before it; the platform draws the screen and
    // opens the line's device, so it is made after the screen and gone before it.
    dex::ScreenModel screen;
    std::unique_ptr<dex::Platform> platform = dex::MakeRealPlatform(screen);
    dex::SerialPort line(*platform);
    dex::Console console(*platform, line, screen);
    dex::Session session(console);
    end = dex::RunDialdex(session, tail);
    platform->Restore();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dialdex: %s\n", error.what());
    return 1;
  }

  int status = end.status;
  if (!end.logLine.empty()) std::fprintf(stderr, "dialdex: %s\n", end.logLine.c_str());
  if (argc < 2) {
    std::fprintf(stderr, "%s\n", kUsage);
    if (status == 0) status = 2;
  }
  return status;
}
