// dexbuild LIST...: builds the DIALDEX database in the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "builder/dexbuild.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
int wakeWrite = -1;  // the write end of the pipe that wakes a wait for the listing

void RequestStop(int) {
  stopRequested = 1;
  if (wakeWrite >= 0) {
    int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite, "x", 1);
    errno = saved;
  }
}

// The documentation folder of the installation this program belongs to: PREFIX/share/doc/dialdex
// for PREFIX/bin/dexbuild (the folders as the build configured them); empty for a program that
// is not installed.
std::string InstalledDocDir() {
#if defined(DEX_INSTALL_BINDIR) && defined(DEX_INSTALL_DOCDIR)
  const std::string docs = DEX_INSTALL_DOCDIR;
  if (!docs.empty() && docs[0] == '/') return docs;
  char* exe = ::realpath("/proc/self/exe", nullptr);
  if (exe == nullptr) return {};
  std::string bin = exe;
  std::free(exe);
  bin = bin.substr(0, bin.rfind('/'));
  const std::string suffix = std::string("/") + DEX_INSTALL_BINDIR;
  if (bin.size() <= suffix.size() ||
      bin.compare(bin.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return {};
  }
  return bin.substr(0, bin.size() - suffix.size()) + "/" + docs;
#else
  return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << dex::HelpText();
    return 0;
  }
  std::ios::sync_with_stdio(false);

  // Ctrl-C, a hang-up or a kill ends the build cleanly: temporaries and flag removed. The
  // handler also wakes a wait for a quiet listing through a pipe (non-blocking: a full pipe
  // already wakes it).
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) wakeWrite = wake[1];
  struct sigaction sa {};
  sa.sa_handler = RequestStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaction(sig, &sa, nullptr);
  // A log pipe that closes must not kill the build halfway: the database is still finished.
  std::signal(SIGPIPE, SIG_IGN);

  const char* term = std::getenv("TERM");
  bool terminal = ::isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  int status;
  {
    dex::BuildScreen screen(std::cout, &std::cerr, terminal);
    dex::BuildSettings settings;
    settings.stop = &stopRequested;
    settings.stopWakeFd = wake[0];
    settings.installedDocDir = InstalledDocDir();
    settings.releaseInBackground = true;
    status = dex::RunDexBuild(args, screen, settings);
  }
  std::cout.flush();
  return status;
}
