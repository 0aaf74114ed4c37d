// Modification-time comparison that allows for a destination file system
// storing timestamps more coarsely than the source's.
#pragma once

#include <sys/stat.h>

// Option bit: truncate the source time to the destination file system's
// timestamp step (learnt per device) before comparing.
inline constexpr int truncate_source_time = 1;

// -1: the destination is older than the source; 0: as new; 1: newer;
// -2: error (errno set). The statuses are used as given; with
// truncate_source_time the destination may be probed by setting its
// modification time briefly, which is then put back.
int compare_mtime_at(int dir_fd, const char* dest_name, const struct stat* dest_st,
                     const struct stat* src_st, int options);
int compare_mtime(const char* dest_name, const struct stat* dest_st, const struct stat* src_st,
                  int options);
