/*
 * Opens and duplicates descriptors so that the results land at 3 or above. The open functions let
 * the kernel pick a number and hand it to fd_above_stdio(), which moves a low one and closes the
 * original; directory streams are rebuilt on a duplicate instead. Cleanup calls may overwrite
 * errno, so the error to report is saved around them.
 */
#include "fd_safety.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether F_DUPFD_CLOEXEC works here; learnt on first use, then fixed.
enum class cloexec_dup_support : unsigned char { unknown, accepted, missing };
// Only the value missing changes what dup_cloexec_above() does: with unknown and accepted alike,
// F_DUPFD_CLOEXEC is tried first.
cloexec_dup_support cloexec_dup = cloexec_dup_support::unknown;

}  // namespace

// Takes over FD when it is 0, 1 or 2: it is closed even if duplication fails, and the caller then
// gets -1 with the duplication's errno.
int fd_above_stdio(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  // The duplicate keeps a close-on-exec flag the caller asked for.
  int fd_flags = fcntl(fd, F_GETFD);
  int duplicate = fd_flags >= 0 && (fd_flags & FD_CLOEXEC)
                      ? dup_cloexec_above(fd, STDERR_FILENO + 1)
                      : dup_above_stdio(fd);
  int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return duplicate;
}

int dup_above_stdio(int fd) { return fcntl(fd, F_DUPFD, STDERR_FILENO + 1); }

int dup_cloexec_above(int fd, int minimum) {
  if (cloexec_dup != cloexec_dup_support::missing) {
    int result = fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    if (result >= 0 || errno != EINVAL) {
      cloexec_dup = cloexec_dup_support::accepted;
      return result;
    }
  }
  // An EINVAL may also come from a bad MINIMUM; then this call fails too and the recorded state
  // stays as it was.
  int result = fcntl(fd, F_DUPFD, minimum);
  if (result < 0) return result;
  // Only an EINVAL from F_DUPFD_CLOEXEC, with F_DUPFD accepting the same
  // arguments, shows that the kernel lacks it.
  cloexec_dup = cloexec_dup_support::missing;
  int fd_flags = fcntl(result, F_GETFD);
  if (fd_flags < 0 || fcntl(result, F_SETFD, fd_flags | FD_CLOEXEC) < 0) {
    int saved_errno = errno;
    close(result);
    errno = saved_errno;
    return -1;
  }
  return result;
}

int open_above_stdio(const char* name, int flags, mode_t mode) {
  int fd = (flags & O_CREAT) ? open(name, flags, mode) : open(name, flags);
  return fd_above_stdio(fd);
}

int open_at_above_stdio(int dir_fd, const char* name, int flags, mode_t mode) {
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a plain non-zero test
  // would also match an ordinary directory open.
  bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  int fd = creates ? openat(dir_fd, name, flags, mode) : openat(dir_fd, name, flags);
  return fd_above_stdio(fd);
}

DIR* opendir_above_stdio(const char* name) {
  DIR* dir = opendir(name);
  if (dir == nullptr) return nullptr;
  int fd = dirfd(dir);
  if (fd < 0 || fd > STDERR_FILENO) return dir;

  DIR* result = nullptr;
  int duplicate = dup_cloexec_above(fd, STDERR_FILENO + 1);
  int saved_errno = errno;
  if (duplicate >= 0) {
    // On success the stream owns the duplicate, so it is closed by hand only on failure.
    // closedir() below frees the low slot either way.
    result = fdopendir(duplicate);
    saved_errno = errno;
    if (result == nullptr) close(duplicate);
  }
  closedir(dir);
  errno = saved_errno;
  return result;
}

DIR* directory_stream_at(int dir_fd, const char* name, int extra_flags, int* fd_out) {
  int fd = open_at_above_stdio(
      dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | extra_flags);
  if (fd < 0) return nullptr;
  // From here a successful stream owns fd: the number stored in *fd_out is for use beside the
  // stream and is released by closedir().
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return nullptr;
  }
  *fd_out = fd;
  return dir;
}
