// Reads and writes that survive interruption and oversized counts.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// Bytes read, 0 at end of file, or -1. Retries after EINTR, and after EINVAL
// with a count the kernel refuses as too large.
ssize_t read_retrying(int fd, void* buffer, size_t count);
ssize_t write_retrying(int fd, const void* buffer, size_t count);

// Bytes read; fewer than COUNT only at end of file (errno 0) or after an
// error (errno of the read).
size_t read_fully(int fd, void* buffer, size_t count);
// Bytes written; fewer than COUNT only after an error, or ENOSPC when a
// write made no progress.
size_t write_fully(int fd, const void* buffer, size_t count);
