#include "compare.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_safety.h"
#include "safe_io.h"
#include "settings.h"

namespace {

constexpr size_t block_size = 4096;
char source_block[block_size];
char dest_block[block_size];

// The ID a kept file must have: TARGET, or else the real ID of the process
// that FETCH gives. The real IDs never change during a run, so each is
// fetched once. False when the ID is unknown.
template <typename Id, Id (*fetch)()>
bool expected_id(Id target, Id* id) {
  static bool fetched, known;
  static Id real;
  if (target != static_cast<Id>(-1)) {
    *id = target;
    return true;
  }
  if (!fetched) {
    errno = 0;
    real = fetch();
    known = !(real == static_cast<Id>(-1) && errno != 0);
    fetched = true;
  }
  *id = real;
  return known;
}

// Up to a block of FD into BUFFER; -1 after a read error, which must not
// pass for the end of the file: the rest could still differ.
ssize_t read_block(int fd, char* buffer) {
  errno = 0;
  size_t n = read_fully(fd, buffer, block_size);
  return n < block_size && errno != 0 ? -1 : static_cast<ssize_t>(n);
}

// Compares the two files block by block, in lockstep.
bool same_contents(int source_fd, int dest_fd) {
  for (;;) {
    ssize_t n = read_block(source_fd, source_block);
    if (n <= 0) return n == 0;
    ssize_t m = read_block(dest_fd, dest_block);
    if (m != n || memcmp(source_block, dest_block, m) != 0) return false;
  }
}

}  // namespace

namespace {

bool same_status(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size;
}

// The destination opened for the comparison: never through a final
// symbolic link, never blocking on a FIFO put there meanwhile, and only
// when it is still the file whose status was tested.
int open_tested_destination(int dest_dirfd, const char* dest_relname,
                            const struct stat& tested) {
  int fd = open_at_above_stdio(dest_dirfd, dest_relname,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !same_status(opened, tested)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool copy_needed(const char* source, int dest_dirfd, const char* dest_relname,
                 int* compared_fd) {
  *compared_fd = -1;
  if (!mode_allows_compare(installed_file_mode)) return true;

  struct stat src, dst;
  if (lstat(source, &src) != 0) return true;
  if (fstatat(dest_dirfd, dest_relname, &dst, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(src.st_mode) || !S_ISREG(dst.st_mode)) return true;
  if ((src.st_mode | dst.st_mode) & (S_ISUID | S_ISGID | S_ISVTX)) return true;
  if (src.st_size != dst.st_size) return true;
  if ((dst.st_mode & 07777) != installed_file_mode) return true;
  uid_t uid;
  if (!expected_id<uid_t, getuid>(target_uid, &uid) || dst.st_uid != uid) return true;
  gid_t gid;
  if (!expected_id<gid_t, getgid>(target_gid, &gid) || dst.st_gid != gid) return true;

  int source_fd = open_above_stdio(source, O_RDONLY | O_CLOEXEC);
  if (source_fd < 0) return true;
  int dest_fd = open_tested_destination(dest_dirfd, dest_relname, dst);
  if (dest_fd < 0) {
    close(source_fd);
    return true;
  }
  bool same = same_contents(source_fd, dest_fd);
  close(source_fd);
  // A name that shows another file by now gets a copy: the compared file
  // is not what stands there.
  struct stat now;
  if (same && (fstatat(dest_dirfd, dest_relname, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
               now.st_dev != dst.st_dev || now.st_ino != dst.st_ino))
    same = false;
  if (!same) {
    close(dest_fd);
    return true;
  }
  *compared_fd = dest_fd;
  return false;
}
