#include "sync_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "fd_safety.h"

int sync_file_data(int fd) {
  int r;
  do r = fdatasync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

int sync_file_all(int fd) {
  int r;
  do r = fsync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

int sync_directory(int dir_fd) {
  // A path-only descriptor cannot be synced: the same directory, opened
  // through it, can.
  int fd = open_at_above_stdio(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = sync_file_all(fd);
  int err = errno;
  close(fd);
  errno = err;
  return r;
}
