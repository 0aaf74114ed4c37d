/* The least any conforming `install -C -t DIR SOURCE...` must do per file
   when every destination is already identical: the status of both files,
   open both, compare the bytes, close both; nothing is written. Start-up
   as in every program of the suite (locale, message domain, an at-exit
   close of standard output).

   usage: install_compare_floor DIR SOURCE... ; exit status 1 when a file
   differs (which a benchmark run must not see). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char source_block[4096];
static char dest_block[4096];

static void close_stdout(void) {
  if (fclose(stdout) != 0) _exit(1);
}

static size_t read_block(int fd, char* buffer) {
  size_t got = 0;
  while (got < sizeof source_block) {
    ssize_t n = read(fd, buffer + got, sizeof source_block - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  return got;
}

static int same_file(int dir_fd, const char* source) {
  const char* base = strrchr(source, '/');
  base = base ? base + 1 : source;
  struct stat s, d;
  if (stat(source, &s) != 0 || fstatat(dir_fd, base, &d, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (s.st_size != d.st_size) return 0;
  int in = open(source, O_RDONLY);
  if (in < 0) return 0;
  int out = openat(dir_fd, base, O_RDONLY);
  if (out < 0) {
    close(in);
    return 0;
  }
  int same = 1;
  for (;;) {
    size_t n = read_block(in, source_block);
    if (n == 0) break;
    size_t m = read_block(out, dest_block);
    if (m != n || memcmp(source_block, dest_block, n) != 0) {
      same = 0;
      break;
    }
  }
  close(in);
  close(out);
  return same;
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("tessaly", "/usr/share/locale");
  textdomain("tessaly");
  atexit(close_stdout);
  if (argc < 3) return 2;
  int dir_fd = open(argv[1], O_PATH | O_DIRECTORY);
  if (dir_fd < 0) return 2;
  int status = 0;
  for (int i = 2; i < argc; i++)
    if (!same_file(dir_fd, argv[i])) status = 1;
  return status;
}
