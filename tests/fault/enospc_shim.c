/* A write layer for the full-disk tests: loaded with LD_PRELOAD, it lets the first
 * DEX_FAIL_AFTER bytes written to regular files through write() go through and then fails
 * every further write to a regular file with ENOSPC, as a full disk does. A write that crosses
 * the limit is cut short at it. Writes to terminals, pipes and sockets are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long budget = -1; /* bytes still allowed; -1: not read yet */

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);

static int counted(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void init(void) {
  if (budget < 0) {
    const char* text = getenv("DEX_FAIL_AFTER");
    budget = text ? atoll(text) : (1LL << 62);
    if (budget < 0) budget = 0;
  }
  if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!real_pwrite)
    real_pwrite = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
}

/* How much of a write of `size` bytes may go through; 0 with errno set when none. */
static size_t allowed(int fd, size_t size) {
  init();
  if (size == 0 || !counted(fd)) return size;
  if (budget == 0) {
    errno = ENOSPC;
    return 0;
  }
  if ((long long)size > budget) size = (size_t)budget;
  return size;
}

ssize_t write(int fd, const void* data, size_t size) {
  size_t n = allowed(fd, size);
  if (n == 0 && size != 0) return -1;
  ssize_t done = real_write(fd, data, n);
  if (done > 0 && counted(fd)) budget -= done;
  return done;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  size_t n = allowed(fd, size);
  if (n == 0 && size != 0) return -1;
  ssize_t done = real_pwrite(fd, data, n, offset);
  if (done > 0 && counted(fd)) budget -= done;
  return done;
}
