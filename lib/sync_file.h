// Asking the system to put a file, or a directory's entries, on disk
// before going on. An interrupted call is made again.
#pragma once

// FD's data and what is needed to read it back (its size, its blocks).
// Returns 0, or -1 with errno.
int sync_file_data(int fd);

// FD's data and all its attributes. Returns 0, or -1 with errno.
int sync_file_all(int fd);

// The directory DIR_FD refers to (a path-only descriptor will do): its
// entries and attributes. Returns 0, or -1 with errno.
int sync_directory(int dir_fd);
