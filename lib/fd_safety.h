// Keeping the library's descriptors away from standard input, output and
// error, so that a file never takes the place of a closed standard stream.
#pragma once

#include <dirent.h>
#include <sys/types.h>

// FD unchanged when it is 3 or more (or negative); otherwise a duplicate of
// 3 or more, FD being closed (-1 when duplication failed).
int fd_above_stdio(int fd);
// Lowest free descriptor of 3 or more duplicating FD, or -1.
int dup_above_stdio(int fd);
// Lowest free descriptor at or above MINIMUM duplicating FD, close-on-exec.
int dup_cloexec_above(int fd, int minimum);
// open/openat (MODE used only with O_CREAT or O_TMPFILE), then fd_above_stdio.
int open_above_stdio(const char* name, int flags, mode_t mode = 0);
int open_at_above_stdio(int dir_fd, const char* name, int flags, mode_t mode = 0);
// A directory stream whose descriptor is 3 or more, or null.
DIR* opendir_above_stdio(const char* name);
// A stream for directory NAME relative to DIR_FD (opened read-only,
// O_DIRECTORY, O_NOCTTY, O_NONBLOCK, O_CLOEXEC and EXTRA_FLAGS); its
// descriptor is stored in *FD_OUT.
DIR* directory_stream_at(int dir_fd, const char* name, int extra_flags, int* fd_out);
