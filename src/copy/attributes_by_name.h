// The attribute step for new files other than regular copies (directories,
// special files, symbolic links, hard links), working by name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_job.h"

enum made_kind : int {
  made_directory,
  made_special_file,   // FIFO, device or socket
  made_symbolic_link,  // recreated from a source link, or in symbolic-link mode
  made_hard_link,
};

// What the kind-specific work left at the destination.
struct made_file {
  made_kind kind = made_special_file;
  // The work made the file; false only for a directory that stood there
  // already and was filled (its status is the job's destination status).
  bool new_dst = true;
  mode_t omitted_permissions = 0;  // withheld at creation
  // A directory given temporary owner bits goes back to MODE_BEFORE (plus
  // the withheld bits).
  bool restore_mode = false;
  mode_t mode_before = 0;
};

// Gives the job's destination the attributes the record asks for. An
// operand's destination enters made_destinations. False after a failure
// that fails the file.
bool apply_attributes_by_name(const copy_job& job, const made_file& made);
