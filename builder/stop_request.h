// A request to stop the build, as dexbuild's signal handlers make it (Ctrl-C, SIGTERM, SIGHUP).
#pragma once

#include <csignal>

namespace dex {

struct StopRequest {
  // Set by the handler. Null: nobody can ask (tests that need no stop).
  const volatile std::sig_atomic_t* flag = nullptr;
  // The read end of a pipe the handler writes one byte to after setting the flag, or -1. A read
  // that waits for a quiet listing waits on it too, so that the request is seen at once even
  // when it comes just before the wait begins.
  int wakeFd = -1;

  bool requested() const { return flag != nullptr && *flag != 0; }
  // Throws dex::Error ("the build was interrupted; nothing was changed.") when requested.
  void Check() const;
};

// Waits until fd can be read (data, end of file or an error) or a stop is requested, which
// throws as Check does. A read error of poll itself is left for the read that follows.
void WaitReadable(int fd, const StopRequest& stop);

}  // namespace dex
