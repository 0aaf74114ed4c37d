#include "move_mode.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "attributes.h"
#include "diagnostics.h"
#include "file_set.h"
#include "format.h"
#include "gettext.h"
#include "quote.h"
#include "rename_at.h"
#include "reports.h"

namespace {

const char* look_up_name(const char* relname) { return *relname ? relname : "."; }

void report_into_subdirectory() {
  report_formatted_error(0, 0, _("cannot move %s to a subdirectory of itself, %s"),
                         quote_file_name_n(0, operand_source_name),
                         quote_file_name_n(1, operand_dest_name));
}

// After a successful rename: announce, label and record what now stands at
// the destination.
bool finish_rename(const char* src_name, const char* dst_name, int dst_dirfd,
                   const char* dst_relname, const copy_options* x,
                   const char* backup_name, bool command_line_arg,
                   bool* rename_succeeded) {
  if (rename_succeeded) *rename_succeeded = true;
  if (x->verbose_output) {
    stream_printf(stdout, "%s", _("renamed "));
    report_copy_line(src_name, dst_name, backup_name);
  }
  if ((x->new_file_context != nullptr || x->copy_security_context) &&
      !label_new_file(dst_name, x) && x->security_context_required)
    return false;
  if (x->last_operand) return true;
  struct stat st;
  if (command_line_arg &&
      fstatat(dst_dirfd, look_up_name(dst_relname), &st, AT_SYMLINK_NOFOLLOW) == 0)
    file_set_add(x->made_destinations, dst_relname, &st);
  return true;
}

// Rename failures that concern the destination entry itself.
bool destination_refused(int errnum) {
  switch (errnum) {
    case EDQUOT:
    case EEXIST:
    case EISDIR:
    case EMLINK:
    case ENOSPC:
    case ENOTEMPTY:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

}  // namespace

move_outcome move_by_rename_first(const char* src_name, const char* dst_name,
                                  int dst_dirfd, const char* dst_relname,
                                  const copy_options* x, bool command_line_arg,
                                  bool* copy_into_self, bool* rename_succeeded,
                                  int* rename_errno) {
  if (x->rename_result >= 0)
    *rename_errno = x->rename_result;
  else
    *rename_errno = rename_at_with_flags(AT_FDCWD, src_name, dst_dirfd,
                                         look_up_name(dst_relname),
                                         RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
  if (*rename_errno == 0)
    return finish_rename(src_name, dst_name, dst_dirfd, dst_relname, x, nullptr,
                         command_line_arg, rename_succeeded)
               ? move_done
               : move_failed;
  if (*rename_errno == EINVAL) {
    // The destination lies inside the source directory. Nothing was
    // moved; the caller's other operands go on.
    report_into_subdirectory();
    *copy_into_self = true;
    return move_done;
  }
  return move_go_on;
}

move_outcome move_by_rename_last(const char* src_name, const char* dst_name,
                                 int dst_dirfd, const char* dst_relname,
                                 const copy_options* x,
                                 const struct stat* src_status,
                                 const struct stat* dst_status,
                                 const char* backup_name, bool command_line_arg,
                                 int rename_errno, bool* copy_into_self,
                                 bool* rename_succeeded, bool* new_dst) {
  const char* name = look_up_name(dst_relname);
  if (rename_errno != EXDEV) {
    rename_errno = renameat(AT_FDCWD, src_name, dst_dirfd, name) == 0 ? 0 : errno;
    if (rename_errno == 0)
      return finish_rename(src_name, dst_name, dst_dirfd, dst_relname, x,
                           backup_name, command_line_arg, rename_succeeded)
                 ? move_done
                 : move_failed;
    if (rename_errno == EINVAL) {
      report_into_subdirectory();
      *copy_into_self = true;
      return move_done;
    }
  }
  if (rename_errno != EXDEV || x->no_copy_across_devices) {
    if (rename_errno != EXDEV && destination_refused(rename_errno))
      report_file_error(_("cannot overwrite %s"), dst_name, rename_errno);
    else
      report_formatted_error(0, rename_errno, _("cannot move %s to %s"),
                             quote_file_name_n(0, src_name),
                             quote_file_name_n(1, dst_name));
    return move_failed;
  }
  if (dst_status != nullptr && !*new_dst) {
    int flags = S_ISDIR(dst_status->st_mode) ? AT_REMOVEDIR : 0;
    if (unlinkat(dst_dirfd, name, flags) != 0 && errno != ENOENT) {
      report_formatted_error(
          0, errno, _("inter-device move failed: %s to %s; unable to remove target"),
          quote_file_name_n(0, src_name), quote_file_name_n(1, dst_name));
      return move_failed;
    }
  }
  *new_dst = true;
  if (x->verbose_output && !S_ISDIR(src_status->st_mode)) {
    stream_printf(stdout, "%s", _("copied "));
    report_copy_line(src_name, dst_name, backup_name);
  }
  return move_go_on;
}
