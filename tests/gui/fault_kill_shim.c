// Preloaded into a process under test (LD_PRELOAD), kills it with SIGKILL, as kill -9 does, at
// a chosen point of saving a data file. RH_KILL_AT says where:
//   rename:NAME        just before the temporary file is renamed over NAME
//   write:NAME:BYTES   during the write of NAME's temporary file, after BYTES bytes of it
// Everything else passes through unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static void die(void) {
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* at = getenv("RH_KILL_AT");
  if (at && strncmp(at, "rename:", 7) == 0 && strcmp(base_name(to), at + 7) == 0) die();
  return real(from, to);
}

ssize_t write(int fd, const void* data, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  static size_t written;
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const char* at = getenv("RH_KILL_AT");
  if (!at || strncmp(at, "write:", 6) != 0) return real(fd, data, n);
  char name[256];
  const char* colon = strrchr(at + 6, ':');
  if (!colon || (size_t)(colon - (at + 6)) >= sizeof name - 6) return real(fd, data, n);
  memcpy(name, at + 6, (size_t)(colon - (at + 6)));
  strcpy(name + (colon - (at + 6)), ".tmp-");
  const size_t limit = strtoul(colon + 1, NULL, 10);
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = readlink(link, path, sizeof path - 1);
  if (len <= 0) return real(fd, data, n);
  path[len] = '\0';
  if (strncmp(base_name(path), name, strlen(name)) != 0) return real(fd, data, n);
  if (written + n <= limit) {
    written += n;
    return real(fd, data, n);
  }
  if (limit > written) real(fd, data, limit - written);
  die();
  return -1;
}
