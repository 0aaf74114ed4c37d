// Copying into a regular destination file: opening the source, exclusive
// creation of the destination, the clone request, then data and attributes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

struct new_file;

// SRC_STATUS is the source's status as the decision sequence examined it;
// DST_MODE the mode for the copy; OMITTED_PERMISSIONS the withheld bits.
// *NEW_DST is true on entry when the destination is known to be absent and
// true on return once this call created it. With INTO, the copy is made
// as INTO's new file (see placement.h) and left open there, not yet under
// the destination's name.
bool copy_regular_file(const char* src_name, const char* dst_name,
                       int dst_dirfd, const char* dst_relname,
                       const copy_options* x, const struct stat* src_status,
                       mode_t dst_mode, mode_t omitted_permissions,
                       bool* new_dst, new_file* into = nullptr);
