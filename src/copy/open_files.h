// The two open files of a regular copy, as the data movement and the
// attribute step by descriptor work on them.
#pragma once

#include <sys/stat.h>

struct open_files {
  int src_fd = -1;
  int dst_fd = -1;
  const char* src_name = nullptr;  // for messages
  const char* dst_name = nullptr;
  const struct stat* src_status = nullptr;  // of the open source
  const struct stat* dst_status = nullptr;  // of the open destination; null until fetched
};
