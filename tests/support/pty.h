// A pseudo-terminal pair for one test, closed with it: the program's end is the slave (a caller's
// line, the sysop's terminal), the far end the master.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dex::testing {

class PtyPair {
 public:
  PtyPair() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      slavePath = name;
    } else {
      ADD_FAILURE() << "openpty";
    }
  }
  ~PtyPair() {
    CloseMaster();
    CloseSlave();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The far end hangs up.
  void CloseMaster() { Close(master); }
  // Leaves the slave to whoever holds another descriptor of it.
  void CloseSlave() { Close(slave); }

  // What arrives at the master until `want` bytes have come or none came for timeoutMillis.
  std::string ReadMaster(std::size_t want = SIZE_MAX, int timeoutMillis = 2000) const {
    std::string got;
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, timeoutMillis) <= 0) break;
      char buf[65536];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master = -1, slave = -1;
  std::string slavePath;

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace dex::testing
