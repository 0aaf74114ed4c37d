// Recreating a FIFO, device, socket or symbolic link as the kind of file
// its source is, instead of reading the source as data.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

// Makes DST (DST_RELNAME relative to DST_DIRFD) the same kind of file as
// the source of status SRC_STATUS, with permissions DST_MODE less
// OMITTED_PERMISSIONS, then gives it its attributes by name. DST_STATUS is
// the status of a destination that existed before the call (else null).
// False after a reported failure.
bool make_special_file(const char* src_name, const char* dst_name,
                       int dst_dirfd, const char* dst_relname,
                       const copy_options* x, const struct stat* src_status,
                       const struct stat* dst_status, mode_t dst_mode, mode_t omitted_permissions,
                       bool command_line_arg);
