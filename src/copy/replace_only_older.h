// Keeping a destination that is not older than its source.
#pragma once

#include <sys/stat.h>

#include "copy_options.h"

// Whether DST (looked up as NAME relative to DST_DIRFD, status DST_STATUS)
// is at least as new as the source and so stays. The source time is cut to the
// destination file system's timestamp step when timestamps are copied (in
// move mode only across devices), since the copy would be cut the same way.
bool destination_is_not_older(const copy_options* x, int dst_dirfd,
                              const char* name, const struct stat* dst_status,
                              const struct stat* src_status);
