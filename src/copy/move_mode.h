// Move mode: a source is renamed onto its destination, or copied when the
// destination lies on another device (the caller then removes the source).
#pragma once

#include <sys/stat.h>

#include "copy_options.h"

enum move_outcome : int {
  move_go_on,   // not moved yet: go on with the copy steps
  move_done,    // moved, or left alone where that counts as done
  move_failed,  // reported; fail
};

// The first step: rename without replacing, unless rename_result says a
// rename was tried already. *RENAME_ERRNO gets the rename's error number
// (0 after success).
move_outcome move_by_rename_first(const char* src_name, const char* dst_name,
                                  int dst_dirfd, const char* dst_relname,
                                  const copy_options* x, bool command_line_arg,
                                  bool* copy_into_self, bool* rename_succeeded,
                                  int* rename_errno);

// The last step with an existing destination: a plain rename over it. Across
// devices (RENAME_ERRNO EXDEV, or the rename's own failure) the destination
// is removed and move_go_on asks for the copy, *NEW_DST set. DST_STATUS is
// the destination's status when it still exists (null otherwise);
// BACKUP_NAME the backup made of it, if any.
move_outcome move_by_rename_last(const char* src_name, const char* dst_name,
                                 int dst_dirfd, const char* dst_relname,
                                 const copy_options* x,
                                 const struct stat* src_status,
                                 const struct stat* dst_status,
                                 const char* backup_name, bool command_line_arg,
                                 int rename_errno, bool* copy_into_self,
                                 bool* rename_succeeded, bool* new_dst);
