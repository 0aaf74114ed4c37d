// Directory listings: every entry name but "." and ".." followed by a NUL,
// and one more NUL after the last name.
#pragma once

#include <dirent.h>

enum list_order : int {
  list_unsorted = 0,
  list_by_name = 1,
  list_by_inode = 2,
};

// New listing (release with free), or null with errno.
char* list_directory(const char* dir_name, list_order order);
// Listing of the remaining entries of an open stream, or null with errno.
char* list_directory_stream(DIR* dir, list_order order);
