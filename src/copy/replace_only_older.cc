/*
 * Reduces a comparison of modification times to keep or replace: a result of 0 (equal) or more
 * keeps the destination.
 */
#include "replace_only_older.h"

#include "compare_mtime.h"

bool destination_is_not_older(const copy_options* x, int dst_dirfd,
                              const char* name, const struct stat* dst_status,
                              const struct stat* src_status) {
  // A move within one device compares the raw source time.
  bool truncate = x->copy_timestamps &&
                  (!x->moving || src_status->st_dev != dst_status->st_dev);
  int options = truncate ? truncate_source_time : 0;
  // An error (-2) is no evidence that the destination is newer.
  return compare_mtime_at(dst_dirfd, name, dst_status, src_status, options) >= 0;
}
