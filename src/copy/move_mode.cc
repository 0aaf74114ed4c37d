/*
 * Carries out the move side of an engine that also copies: outside move mode the yes-or-no
 * questions answer false and both rename steps return move_go_on. move_by_rename_first tries a
 * rename that replaces nothing and hands back its error number, which move_by_rename_last takes up
 * once a destination is known to stand there. That step renames over the destination, or clears it
 * and asks for a copy when the devices differ. A successful rename in either step ends in
 * finish_rename.
 */
#include "move_mode.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "attributes.h"
#include "diagnostics.h"
#include "format.h"
#include "gettext.h"
#include "operand_names.h"
#include "quote.h"
#include "rename_at.h"
#include "reports.h"

namespace {

void report_into_subdirectory() {
  report_formatted_error(0, 0, _("cannot move %s to a subdirectory of itself, %s"),
                         quote_file_name_n(0, operand_source_name),
                         quote_file_name_n(1, operand_dest_name));
}

// After a successful rename: announce, label and record what now stands at
// the destination.
bool finish_rename(const copy_job& job, const char* backup_name) {
  const copy_options* x = job.x;
  if (job.rename_succeeded) *job.rename_succeeded = true;
  if (x->verbose_output) {
    stream_printf(stdout, "%s", _("renamed "));
    report_copy_line(job.src_name, job.dst_name, backup_name);
  }
  // A labelling failure makes the outcome move_failed although the file already has its new name;
  // rename_succeeded is set before this, so the caller still learns of the rename.
  if (!label_as_asked(job.dst_name, x)) return false;
  if (!x->last_operand) record_made_destination(job);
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

// The outcome of a rename that did not fail for the device: done, or
// refused because the destination lies inside the source.
move_outcome rename_outcome(const copy_job& job, const char* backup_name, int rename_errno) {
  if (rename_errno == 0)
    return finish_rename(job, backup_name) ? move_done : move_failed;
  // Nothing was moved; the caller's other operands go on.
  report_into_subdirectory();
  *job.copy_into_self = true;
  return move_done;
}

void report_move_failure(const copy_job& job, int rename_errno) {
  // ENOTEMPTY, for example, names the destination alone; EACCES or EXDEV names both operands, as
  // either side may be the cause.
  if (rename_errno != EXDEV && destination_refused(rename_errno))
    report_file_error(_("cannot overwrite %s"), job.dst_name, rename_errno);
  else
    report_formatted_error(0, rename_errno, _("cannot move %s to %s"),
                           quote_file_name_n(0, job.src_name),
                           quote_file_name_n(1, job.dst_name));
}

}  // namespace

bool moves_source_entry(const copy_options* x) { return x->moving; }

void keep_unmoved_source(const copy_job& job) {
  if (job.x->moving && job.rename_succeeded != nullptr) *job.rename_succeeded = true;
}

bool replaces_directories(const copy_options* x) { return x->moving; }

bool backup_clears_any_kind(const copy_options* x) {
  return x->moving && x->backup_type != no_backups;
}

bool refuse_directory_onto_non_directory(const copy_job& job) {
  // Reads dst_status, so it must be filled in before the call.
  if (!job.x->moving || !S_ISDIR(job.src_status.st_mode) || S_ISDIR(job.dst_status.st_mode))
    return false;
  report_formatted_error(0, 0, _("cannot move directory onto non-directory: %s -> %s"),
                         quote_file_name_n(0, job.src_name), quote_file_name_n(1, job.dst_name));
  return true;
}

const char* backup_destroys_source_format(const copy_options* x) {
  return x->moving ? _("backing up %s might destroy source;  %s not moved")
                   : _("backing up %s might destroy source;  %s not copied");
}

bool announces_itself(const copy_options* x) { return x->moving; }

void entries_cannot_be_renamed(copy_options* entry_options) {
  // EXDEV is not negative, so move_by_rename_first takes it as the result without a system call,
  // and move_by_rename_last skips its rename too.
  if (entry_options->moving) entry_options->rename_result = EXDEV;
}

move_outcome move_by_rename_first(const copy_job& job, int* rename_errno) {
  if (!job.x->moving) return move_go_on;
  // A negative rename_result means no attempt was made yet. With RENAME_NOREPLACE an existing
  // destination gives EEXIST, which leaves through move_go_on with the number kept for the last
  // step.
  if (job.x->rename_result >= 0)
    *rename_errno = job.x->rename_result;
  else
    *rename_errno = rename_at_with_flags(AT_FDCWD, job.src_name, job.dst_dirfd,
                                         job.lookup_name(), RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
  // EINVAL: the destination lies inside the source directory.
  if (*rename_errno == 0 || *rename_errno == EINVAL)
    return rename_outcome(job, nullptr, *rename_errno);
  return move_go_on;
}

move_outcome move_by_rename_last(copy_job& job, const char* backup_name, int rename_errno) {
  const copy_options* x = job.x;
  if (!x->moving) return move_go_on;
  const char* name = job.lookup_name();
  // An earlier EEXIST is overwritten by the outcome of this rename, which may replace the
  // destination. If that outcome is EXDEV, control falls through to the copy preparation below.
  if (rename_errno != EXDEV) {
    rename_errno = renameat(AT_FDCWD, job.src_name, job.dst_dirfd, name) == 0 ? 0 : errno;
    if (rename_errno == 0 || rename_errno == EINVAL)
      return rename_outcome(job, backup_name, rename_errno);
  }
  if (rename_errno != EXDEV || x->no_copy_across_devices) {
    report_move_failure(job, rename_errno);
    return move_failed;
  }
  // A directory needs AT_REMOVEDIR and must be empty, else the move fails here. ENOENT passes,
  // since the name is free either way.
  if (job.dst_exists && !job.new_dst) {
    int flags = S_ISDIR(job.dst_status.st_mode) ? AT_REMOVEDIR : 0;
    if (unlinkat(job.dst_dirfd, name, flags) != 0 && errno != ENOENT) {
      report_formatted_error(
          0, errno, _("inter-device move failed: %s to %s; unable to remove target"),
          quote_file_name_n(0, job.src_name), quote_file_name_n(1, job.dst_name));
      return move_failed;
    }
  }
  // Set even when nothing had to be removed, so the copy steps treat the name as new.
  job.new_dst = true;
  if (x->verbose_output && !S_ISDIR(job.src_status.st_mode)) {
    stream_printf(stdout, "%s", _("copied "));
    report_copy_line(job.src_name, job.dst_name, backup_name);
  }
  return move_go_on;
}
