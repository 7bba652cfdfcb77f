// dexmeasure COMMAND [ARGS...]: runs the command with its output discarded and prints to
// standard error "WALL_MS PEAK_RSS_KB STATUS". The peak comes from wait4's rusage; this wrapper
// is small, so the memory the child had before exec never exceeds the command's own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "base/clock.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dexmeasure COMMAND [ARGS...]\n");
    return 2;
  }
  const int64_t start = dex::MonotonicNowNanos();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  double ms = static_cast<double>(dex::MonotonicNowNanos() - start) / 1e6;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "%.3f %ld %d\n", ms, usage.ru_maxrss, code);
  return 0;
}
