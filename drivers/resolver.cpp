#include "drivers/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/clock.h"

namespace dex {

// What a lookup shares with glibc's threads: the gaicb it fills, the names it reads, the
// eventfd it signals. Two holders, the HostLookup and the lookup itself (its notification);
// the last to let go frees it, so a cancelled lookup that glibc cannot stop any more finishes
// into memory that is still there.
struct HostLookupRequest {
  std::atomic<int> holders{1};
  std::atomic<bool> finished{false};
  int eventFd = -1;
  std::string host, service;
  addrinfo hints{};
  gaicb block{};
  sigevent notify{};
};

namespace {

using Request = HostLookupRequest;

void Release(Request* request) {
  if (request->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (request->block.ar_result != nullptr) freeaddrinfo(request->block.ar_result);
  if (request->eventFd >= 0) close(request->eventFd);
  delete request;
}

void SignalEnd(Request* request) {
  request->finished.store(true, std::memory_order_release);
  const uint64_t one = 1;
  // An eventfd's counter cannot overflow from one write: the write cannot fail here.
  [[maybe_unused]] ssize_t n = write(request->eventFd, &one, sizeof one);
}

// Runs on a thread of glibc's once getaddrinfo has returned (its result is in the block).
void OnLookupEnded(sigval value) {
  auto* request = static_cast<Request*>(value.sival_ptr);
  SignalEnd(request);
  Release(request);
}

addrinfo TcpHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return hints;
}

std::string DurationText(int millis) {
  if (millis % 1000 != 0) return std::to_string(millis) + " ms";
  return std::to_string(millis / 1000) + (millis == 1000 ? " second" : " seconds");
}

}  // namespace

int SocketAddress::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  }
  return 0;
}

std::string AddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text,
              sizeof text);
  } else if (address.family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

void HostLookup::Start(const std::string& host, int port) {
  Cancel();
  auto* request = new Request;
  request->host = host;
  request->service = std::to_string(port);
  request->eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (request->eventFd < 0) {
    error_ = std::string("cannot wait for the lookup: ") + std::strerror(errno);
    done_ = true;
    delete request;
    return;
  }
  request_ = request;
  request->block.ar_name = request->host.c_str();
  request->block.ar_service = request->service.c_str();

  // An address needs no lookup and no thread.
  request->hints = TcpHints(AI_NUMERICHOST);
  if (getaddrinfo(request->block.ar_name, request->block.ar_service, &request->hints,
                  &request->block.ar_result) == 0) {
    SignalEnd(request);
    return;
  }
  request->block.ar_result = nullptr;

  request->hints = TcpHints(0);
  request->block.ar_request = &request->hints;
  request->notify.sigev_notify = SIGEV_THREAD;
  request->notify.sigev_notify_function = OnLookupEnded;
  request->notify.sigev_value.sival_ptr = request;
  request->holders.store(2, std::memory_order_relaxed);
  gaicb* list[] = {&request->block};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, &request->notify);
  if (rc != 0) {
    // glibc may still notify (it does when it could queue nothing), so the second holder
    // stays: at worst the block is never freed, never freed early.
    error_ = gai_strerror(rc);
    done_ = true;
  }
}

int HostLookup::fd() const {
  return request_ != nullptr ? request_->eventFd : -1;
}

bool HostLookup::Done() {
  if (done_) return true;
  if (request_ == nullptr || !request_->finished.load(std::memory_order_acquire)) return false;
  int rc = gai_error(&request_->block);
  if (rc == 0) {
    for (const addrinfo* ai = request_->block.ar_result; ai != nullptr; ai = ai->ai_next) {
      if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
          ai->ai_addrlen > sizeof(sockaddr_storage)) {
        continue;
      }
      SocketAddress address;
      std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
      address.length = ai->ai_addrlen;
      addresses_.push_back(address);
    }
    if (addresses_.empty()) error_ = gai_strerror(EAI_NONAME);
  } else {
    error_ = gai_strerror(rc);
  }
  done_ = true;
  return true;
}

void HostLookup::Cancel() {
  done_ = false;
  addresses_.clear();
  error_.clear();
  Request* request = request_;
  request_ = nullptr;
  if (request == nullptr) return;
  // Cancelled before it ran, glibc never notifies: its holding ends here too. A lookup that
  // runs or has ended notifies, and lets go then.
  if (request->holders.load(std::memory_order_acquire) == 2 &&
      !request->finished.load(std::memory_order_acquire) &&
      gai_cancel(&request->block) == EAI_CANCELED) {
    Release(request);
  }
  Release(request);
}

Resolution ResolveWithin(const std::string& host, int port, int millis,
                         const std::function<bool()>& stop) {
  Resolution result;
  const int64_t deadline = MonotonicNowMillis() + millis;
  HostLookup lookup;
  lookup.Start(host, port);
  while (!lookup.Done()) {
    if (stop && stop()) {
      result.outcome = Resolution::kStopped;
      return result;
    }
    int64_t left = deadline - MonotonicNowMillis();
    if (left <= 0) {
      result.outcome = Resolution::kTimedOut;
      result.reason = "looking up " + host + " took longer than " + DurationText(millis);
      return result;
    }
    pollfd p{lookup.fd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) < 0 && errno != EINTR) {
      result.reason = std::string("cannot wait for the lookup: ") + std::strerror(errno);
      return result;
    }
  }
  if (lookup.addresses().empty()) {
    result.reason = lookup.error();
    return result;
  }
  result.outcome = Resolution::kResolved;
  result.addresses = lookup.addresses();
  return result;
}

}  // namespace dex
