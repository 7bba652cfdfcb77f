/* A slow disk for one file, for the flag-order tests: loaded with LD_PRELOAD, it holds up the
 * first open() that creates a file whose name begins with DEX_DELAY_PREFIX (without regard to
 * case; a temporary name of it, the same after a dot, counts too) by DEX_DELAY_MS milliseconds.
 * Just before waiting it creates the file DEX_DELAY_MARK, so that a test knows the program has
 * reached that point. With DEX_DELAY_WHEN=after the wait comes once the open has created the
 * file, as when the program is descheduled just after it. Other opens pass straight through. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

static int done;

static int after(void) {
  const char* when = getenv("DEX_DELAY_WHEN");
  return when != NULL && strcmp(when, "after") == 0;
}

static void maybe_wait(const char* path, int flags) {
  const char* prefix = getenv("DEX_DELAY_PREFIX");
  if (done || prefix == NULL || !(flags & O_CREAT)) return;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (base[0] == '.' && prefix[0] != '.') ++base;
  if (strncasecmp(base, prefix, strlen(prefix)) != 0) return;
  done = 1;
  const char* mark = getenv("DEX_DELAY_MARK");
  if (mark) {
    int (*real_open)(const char*, int, ...) =
        (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    int fd = real_open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
  }
  const char* ms = getenv("DEX_DELAY_MS");
  long wait = ms ? atol(ms) : 1000;
  struct timespec ts = {wait / 1000, (wait % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

#define FORWARD(name, ...)         \
  static int (*real)(__VA_ARGS__); \
  if (!real) real = (int (*)(__VA_ARGS__))dlsym(RTLD_NEXT, name);

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (!after()) maybe_wait(path, flags);
  FORWARD("open", const char*, int, ...)
  int fd = real(path, flags, mode);
  if (after() && fd >= 0) maybe_wait(path, flags);
  return fd;
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (!after()) maybe_wait(path, flags);
  FORWARD("open64", const char*, int, ...)
  int fd = real(path, flags, mode);
  if (after() && fd >= 0) maybe_wait(path, flags);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (!after()) maybe_wait(path, flags);
  FORWARD("openat", int, const char*, int, ...)
  int fd = real(dir, path, flags, mode);
  if (after() && fd >= 0) maybe_wait(path, flags);
  return fd;
}

#include <stdio.h>

static int creates(const char* mode) {
  return mode && (strchr(mode, 'w') || strchr(mode, 'a'));
}

FILE* fopen(const char* path, const char* mode) {
  if (creates(mode)) maybe_wait(path, O_CREAT);
  static FILE* (*real)(const char*, const char*);
  if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (creates(mode)) maybe_wait(path, O_CREAT);
  static FILE* (*real)(const char*, const char*);
  if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  return real(path, mode);
}
