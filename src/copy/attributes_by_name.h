// The attribute step for new files other than regular copies (directories,
// special files, symbolic links, hard links), working by name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

enum made_kind : int {
  made_directory,
  made_special_file,   // FIFO, device or socket
  made_symbolic_link,  // recreated from a source link, or in symbolic-link mode
  made_hard_link,
};

// Gives DST (DST_RELNAME relative to DST_DIRFD) the attributes the record
// asks for. DST_STATUS is the status of a destination that existed before
// the call (else null); NEW_DST says the work made the file. OMITTED_PERMISSIONS are the bits withheld at
// creation. With RESTORE_MODE the destination got temporary owner bits and
// goes back to MODE_BEFORE (plus the withheld bits). An operand's
// destination enters made_destinations. False after a failure that fails
// the file.
bool apply_attributes_by_name(const char* src_name, const char* dst_name,
                              int dst_dirfd, const char* dst_relname,
                              const copy_options* x,
                              const struct stat* src_status,
                              const struct stat* dst_status, bool new_dst,
                              made_kind kind, mode_t omitted_permissions,
                              bool restore_mode, mode_t mode_before,
                              bool command_line_arg);
