/*
 * Reads a symbolic link's target into a malloc'ed string, whatever its length. readlinkat neither
 * terminates its result nor says that it was cut, so a result that fills the buffer counts as cut
 * and the read is repeated with a larger one. Both entry points share this loop and differ only in
 * the directory that relative names start from.
 */
#include "read_link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t largest_first_buffer = 1025;
constexpr size_t stack_buffer_size = 128;
// The largest count readlinkat can report (2^63 - 1 with 64-bit sizes),
// and the largest that may still be doubled.
constexpr size_t largest_buffer = SSIZE_MAX;
constexpr size_t largest_doubled = largest_buffer / 2;

char* read_link_with(int dir_fd, const char* name, size_t size_hint) {
  char stack_buffer[stack_buffer_size];
  // One byte above the hint lets an exact hint succeed at once: for 10 the buffer has 11 bytes, 10
  // come back and the last takes the terminator.
  size_t size = size_hint == 0               ? stack_buffer_size
                : size_hint < largest_first_buffer ? size_hint + 1
                                             : largest_first_buffer;
  char* heap = nullptr;  // the buffer when it is not STACK_BUFFER
  if (size_hint != 0) {
    heap = static_cast<char*>(malloc(size));
    if (heap == nullptr) return nullptr;
  }

  for (;;) {
    char* buffer = heap != nullptr ? heap : stack_buffer;
    ssize_t n = readlinkat(dir_fd, name, buffer, size);
    if (n < 0) {
      // free may change errno, and the caller needs readlinkat's.
      int saved_errno = errno;
      free(heap);
      errno = saved_errno;
      return nullptr;
    }
    size_t length = static_cast<size_t>(n);
    if (length < size) {
      buffer[length] = '\0';
      if (heap == nullptr) {
        char* copy = static_cast<char*>(malloc(length + 1));
        if (copy != nullptr) memcpy(copy, stack_buffer, length + 1);
        return copy;
      }
      if (length + 1 < size) {
        // When shrinking fails the old block is still valid and is returned.
        char* shrunk = static_cast<char*>(realloc(heap, length + 1));
        if (shrunk != nullptr) heap = shrunk;
      }
      return heap;
    }

    // The target filled the buffer and may have been cut: retry larger.
    free(heap);
    // Without a hint the sizes run 128, 256, 512 and so on.
    if (size <= largest_doubled) {
      size *= 2;
    } else if (size < largest_buffer) {
      size = largest_buffer;
    } else {
      errno = ENOMEM;
      return nullptr;
    }
    heap = static_cast<char*>(malloc(size));
    if (heap == nullptr) return nullptr;
  }
}

}  // namespace

char* read_link_sized(const char* name, size_t size_hint) {
  return read_link_with(AT_FDCWD, name, size_hint);
}

char* read_link_sized_at(int dir_fd, const char* name, size_t size_hint) {
  return read_link_with(dir_fd, name, size_hint);
}
