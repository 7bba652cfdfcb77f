/* dexstartfloor CONFIG SCREEN: the least a door's start-up can cost, for bench/door_bench.sh.
 * A small C program that does what dialdex must do before its caller sees a byte: it reads the
 * door configuration (its first line names the drop directory), reads DOOR.SYS there (its first
 * line names the port), takes the caller's line from DIALDEX_COM1 ("fd:N") and writes the first
 * screen to it in one write. SCREEN holds that screen's bytes as dialdex sends them (the
 * benchmark captures them from the door first and compares what arrives here with them). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The whole of a small file into buf, NUL-terminated; its length, or -1. */
static long ReadSmallFile(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long got = 0;
  for (;;) {
    ssize_t n = read(fd, buf + got, size - 1 - (size_t)got);
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  buf[got] = '\0';
  return got;
}

/* The first line of text, cut at CR or LF. */
static void FirstLine(char* text) {
  text[strcspn(text, "\r\n")] = '\0';
}

int main(int argc, char** argv) {
  static char config[4096], drop[8192], screen[65536], path[4200];
  if (argc != 3) {
    fprintf(stderr, "usage: dexstartfloor CONFIG SCREEN\n");
    return 2;
  }
  if (ReadSmallFile(argv[1], config, sizeof config) < 0) return 1;
  FirstLine(config);
  snprintf(path, sizeof path, "%s/DOOR.SYS", config);
  if (ReadSmallFile(path, drop, sizeof drop) < 0) return 1;
  FirstLine(drop);
  if (strncmp(drop, "COM1", 4) != 0) return 1;
  const char* line = getenv("DIALDEX_COM1");
  if (line == NULL || strncmp(line, "fd:", 3) != 0) return 1;
  long length = ReadSmallFile(argv[2], screen, sizeof screen);
  if (length < 0) return 1;
  int fd = atoi(line + 3);
  for (long done = 0; done < length;) {
    ssize_t n = write(fd, screen + done, (size_t)(length - done));
    if (n <= 0) return 1;
    done += n;
  }
  return 0;
}
