/* The least any install that puts each file in place whole must do per
   file, for `install -m 644 -t DIR SOURCE...`: open the source, create the
   copy under a temporary name in DIR, copy the data with copy_file_range,
   give it its mode, close it and rename it over the destination's name.
   Start-up as in every program of the suite (locale, message domain, an
   at-exit close of standard output).

   Built with SYNC_EACH_FILE, it is the floor of `install --fsync`: the copy
   is also synced before its close, and DIR after the rename.

   usage: install_place_floor DIR SOURCE...
          install_fsync_floor DIR SOURCE... */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef SYNC_EACH_FILE
#define FLOOR_NAME "install_fsync_floor"
#define DIR_FLAGS O_RDONLY  /* a directory to sync is opened for reading */
#else
#define FLOOR_NAME "install_place_floor"
#define DIR_FLAGS O_PATH
#endif

static int sync_when_asked(int fd) {
#ifdef SYNC_EACH_FILE
  return fsync(fd);
#else
  (void)fd;
  return 0;
#endif
}

static void close_stdout(void) {
  if (fclose(stdout) != 0) _exit(1);
}

static int fail(const char* what, const char* name) {
  fprintf(stderr, FLOOR_NAME ": %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

static int place(int dir_fd, const char* source, long serial) {
  const char* base = strrchr(source, '/');
  base = base ? base + 1 : source;
  char temporary[64];
  snprintf(temporary, sizeof temporary, "Ty%06ld", serial % 1000000);
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("open", source);
  int out = openat(dir_fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return fail("create", temporary);
  int r = 0;
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      r = fail("copying", source);
      break;
    }
  }
  if (r == 0 && fchmod(out, 0644) != 0) r = fail("fchmod", temporary);
  if (r == 0 && sync_when_asked(out) != 0) r = fail("fsync", temporary);
  if (close(out) != 0) r = fail("close", temporary);
  close(in);
  if (r == 0 && renameat(dir_fd, temporary, dir_fd, base) != 0) r = fail("rename", base);
  if (r == 0 && sync_when_asked(dir_fd) != 0) r = fail("fsync", ".");
  return r;
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("tessaly", "/usr/share/locale");
  textdomain("tessaly");
  atexit(close_stdout);
  if (argc < 3) {
    fprintf(stderr, "usage: " FLOOR_NAME " DIR SOURCE...\n");
    return 2;
  }
  int dir_fd = open(argv[1], DIR_FLAGS | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail("open", argv[1]);
  long first = (long)getpid() * 7919;
  for (int i = 2; i < argc; i++)
    if (place(dir_fd, argv[i], first + i) != 0) return 1;
  return 0;
}
