/* Floors for the copy benchmarks: only the system calls that any
   conforming copy of regular files must make.

   copy_floor whole SRC DST        open, create, copy_file_range to the end
   copy_floor sparse SRC DST       the same over the data extents only
                                   (SEEK_DATA/SEEK_HOLE), then the size
   copy_floor many DIR SRC...      per file: open, create, copy, fchmod 644
   copy_floor touch SRC DST        open and create only: a few metadata
                                   operations, the yardstick of a clone

   Built as copy_floor_framed, it first does what the process frame of any
   conforming install must: take the locale, bind the message domain,
   register closing of standard output. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what, const char* name) {
  fprintf(stderr, "copy_floor: %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

/* Copies from the current offsets until the end of the input. */
static int copy_to_end(int in, int out, const char* name) {
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (n == 0) return 0;
    if (n < 0) return fail("copying", name);
  }
}

static int copy_extents(int in, int out, const char* name) {
  struct stat st;
  if (fstat(in, &st) != 0) return fail("fstat", name);
  off_t pos = 0;
  for (;;) {
    off_t data = lseek(in, pos, SEEK_DATA);
    if (data < 0) break; /* ENXIO: no more data */
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) return fail("lseek", name);
    off_t in_off = data, out_off = data;
    while (in_off < hole) {
      ssize_t n = copy_file_range(in, &in_off, out, &out_off, (size_t)(hole - in_off), 0);
      if (n <= 0) return fail("copying", name);
    }
    pos = hole;
  }
  if (ftruncate(out, st.st_size) != 0) return fail("ftruncate", name);
  return 0;
}

static int one_file(const char* src, const char* dst, int mode) {
  int in = open(src, O_RDONLY);
  if (in < 0) return fail("open", src);
  int out = open(dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) return fail("create", dst);
  int r = 0;
  if (mode == 'w' || mode == 'm') r = copy_to_end(in, out, dst);
  if (mode == 's') r = copy_extents(in, out, dst);
  if (r == 0 && mode == 'm' && fchmod(out, 0644) != 0) r = fail("fchmod", dst);
  if (close(out) != 0) r = fail("close", dst);
  close(in);
  return r;
}

#ifdef PROCESS_FRAME
#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

static void close_stdout(void) {
  if (fclose(stdout) != 0) _exit(1);
}
#endif

int main(int argc, char** argv) {
#ifdef PROCESS_FRAME
  setlocale(LC_ALL, "");
  bindtextdomain("tessaly", "/usr/share/locale");
  textdomain("tessaly");
  atexit(close_stdout);
#endif
  if (argc >= 4 && strcmp(argv[1], "whole") == 0) return one_file(argv[2], argv[3], 'w');
  if (argc >= 4 && strcmp(argv[1], "sparse") == 0) return one_file(argv[2], argv[3], 's');
  if (argc >= 4 && strcmp(argv[1], "touch") == 0) return one_file(argv[2], argv[3], 't');
  if (argc >= 4 && strcmp(argv[1], "many") == 0) {
    char dst[4096];
    for (int i = 3; i < argc; i++) {
      const char* base = strrchr(argv[i], '/');
      snprintf(dst, sizeof dst, "%s/%s", argv[2], base ? base + 1 : argv[i]);
      if (one_file(argv[i], dst, 'm') != 0) return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: copy_floor whole|sparse|touch SRC DST | many DIR SRC...\n");
  return 2;
}
