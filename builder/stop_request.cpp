#include "builder/stop_request.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace dex {

void StopRequest::Check() const {
  if (requested())
    throw Error(kErrIllegalFunction, "the build was interrupted; nothing was changed.");
}

void WaitReadable(int fd, const StopRequest& stop) {
  for (;;) {
    stop.Check();
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop.wakeFd, POLLIN, 0}};
    int n = ::poll(fds, stop.wakeFd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;  // a signal: its flag is looked at above
    if (n < 0) return;
    if (fds[0].revents != 0) {
      stop.Check();
      return;
    }
    // Only the wake pipe: the flag is set before the byte is written, so a byte without the
    // flag is a stale one; take it so that the wait does not spin.
    char stale[64];
    if (!stop.requested() && ::read(stop.wakeFd, stale, sizeof stale) <= 0) return;
  }
}

}  // namespace dex
