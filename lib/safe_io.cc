/*
 * Wraps read and write in two layers. The lower one repeats a single call until it returns a
 * result or an error that retrying does not cure; the upper one adds up short transfers until the
 * whole count is done.
 */
#include "safe_io.h"

#include <errno.h>
#include <unistd.h>

namespace {

// Some kernels refuse counts above this with EINVAL instead of doing a
// short transfer.
constexpr size_t largest_safe_count = 2146435072;

template <typename Buffer, typename Op>
ssize_t transfer_retrying(int fd, Buffer buffer, size_t count, Op op) {
  for (;;) {
    ssize_t n = op(fd, buffer, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EINVAL && count > largest_safe_count) {
      // This can happen only once: a further EINVAL finds the count no longer above the limit and
      // is returned.
      count = largest_safe_count;
      continue;
    }
    return n;
  }
}

}  // namespace

ssize_t read_retrying(int fd, void* buffer, size_t count) {
  return transfer_retrying(fd, buffer, count, ::read);
}

ssize_t write_retrying(int fd, const void* buffer, size_t count) {
  return transfer_retrying(fd, buffer, count, ::write);
}

size_t read_fully(int fd, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read_retrying(fd, p + done, count - done);
    if (n < 0) break;
    if (n == 0) {
      // Clears any errno left by earlier calls, which would make end of file look like an error.
      errno = 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t write_fully(int fd, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write_retrying(fd, p + done, count - done);
    if (n < 0) break;
    if (n == 0) {
      // Zero is not an error to write, and going on could loop forever.
      errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}
