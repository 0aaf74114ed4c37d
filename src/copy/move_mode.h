// Move mode: a source is renamed onto its destination, or copied when the
// destination lies on another device (the caller then removes the source).
#pragma once

#include "copy_job.h"
#include "copy_options.h"

enum move_outcome : int {
  move_go_on,   // not moved yet: go on with the copy steps
  move_done,    // moved, or left alone where that counts as done
  move_failed,  // reported; fail
};

// The first step: rename without replacing, unless rename_result says a
// rename was tried already. *RENAME_ERRNO gets the rename's error number
// (0 after success).
move_outcome move_by_rename_first(const copy_job& job, int* rename_errno);

// The last step with an existing destination: a plain rename over it.
// Across devices (RENAME_ERRNO EXDEV, or the rename's own failure) the
// destination is removed and move_go_on asks for the copy, with the job's
// new_dst set. BACKUP_NAME is the backup made of the destination, if any.
move_outcome move_by_rename_last(copy_job& job, const char* backup_name, int rename_errno);
