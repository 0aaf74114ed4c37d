// Copying a directory with its contents: the destination directory is made
// (or an existing one is used), filled entry by entry through copy_one, and
// then given its attributes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_one.h"
#include "copy_options.h"

// SRC_STATUS is the source directory's status, PARENT_STATUS that of the
// directory holding it (null for an operand), ANCESTORS the directories
// being copied around it. DST_STATUS is the status of an existing
// destination directory, or null when the destination is new. DST_MODE and
// OMITTED_PERMISSIONS are the mode and the withheld bits of a new
// directory. False after a reported failure (entries that failed included).
bool copy_directory(const char* src_name, const char* dst_name, int dst_dirfd,
                    const char* dst_relname, const copy_options* x,
                    const struct stat* src_status,
                    const struct stat* parent_status, dir_list* ancestors,
                    const struct stat* dst_status, mode_t dst_mode,
                    mode_t omitted_permissions, bool command_line_arg,
                    bool* first_dir_created, bool* copy_into_self);

// Whether the directory of status ST is among ANCESTORS.
bool is_being_copied(const struct stat* st, const dir_list* ancestors);
