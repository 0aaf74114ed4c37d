/* Test data for the copy benchmarks.

   copy_make_files full FILE MIB                 MIB MiB of non-zero data
   copy_make_files sparse FILE MIB EXTENTS KIB   a MIB MiB file holding
                                 EXTENTS data extents of KIB KiB, spread
                                 evenly; the rest holes
   copy_make_files small DIR COUNT KIB           COUNT files f0... of KIB KiB */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[1 << 20];

static int write_at(int fd, off_t offset, size_t length) {
  while (length > 0) {
    size_t n = length < sizeof block ? length : sizeof block;
    if (pwrite(fd, block, n, offset) != (ssize_t)n) return -1;
    offset += (off_t)n;
    length -= n;
  }
  return 0;
}

int main(int argc, char** argv) {
  for (size_t i = 0; i < sizeof block; i++) block[i] = (char)('a' + i % 23);
  if (argc == 4 && strcmp(argv[1], "full") == 0) {
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd < 0 || write_at(fd, 0, (size_t)atoll(argv[3]) << 20) != 0 || close(fd) != 0;
  }
  if (argc == 6 && strcmp(argv[1], "sparse") == 0) {
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t size = (off_t)atoll(argv[3]) << 20;
    long extents = atol(argv[4]);
    size_t length = (size_t)atoll(argv[5]) << 10;
    if (fd < 0 || extents < 1) return 1;
    for (long e = 0; e < extents; e++)
      if (write_at(fd, size / extents * e + 4096, length) != 0) return 1;
    return ftruncate(fd, size) != 0 || close(fd) != 0;
  }
  if (argc == 5 && strcmp(argv[1], "small") == 0) {
    long count = atol(argv[3]);
    size_t length = (size_t)atoll(argv[4]) << 10;
    char name[4096];
    for (long i = 0; i < count; i++) {
      snprintf(name, sizeof name, "%s/f%ld", argv[2], i);
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write_at(fd, 0, length) != 0 || close(fd) != 0) return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: see the comment at the top of copy_make_files.c\n");
  return 2;
}
