/*
 * Decides, before a source is copied, whether its device and inode were met earlier in the run.
 * Directories are looked up to catch copies into themselves and repeats, while other files with an
 * earlier copy become hard links to it. The caller copies the source itself only on
 * remembered_go_on.
 */
#include "kept_hard_links.h"

#include <fcntl.h>
#include <stdlib.h>

#include "attributes_by_name.h"
#include "copied_files.h"
#include "diagnostics.h"
#include "directory_copy.h"
#include "gettext.h"
#include "hard_link.h"
#include "operand_names.h"
#include "quote.h"

namespace {

// EARLIER (relative to the destination's directory) names the source
// itself: the source is a directory this run made as a destination.
bool names_source(const copy_job& job, const char* earlier) {
  struct stat st;
  // A failed lookup counts as not the source, so the caller falls through to its other cases.
  return fstatat(job.dst_dirfd, lookup_name(earlier), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_identity(st, job.src_status);
}

remembered_outcome remember_directory(const copy_job& job, const char** earlier) {
  // Operands are recorded here, while directories met as entries are only looked up.
  const struct stat& src = job.src_status;
  *earlier = job.command_line_arg ? copied_files_add(job.dst_relname, src.st_ino, src.st_dev)
                                  : copied_files_find(src.st_ino, src.st_dev);
  if (*earlier == nullptr || is_being_copied(&src, job.ancestors))
    return remembered_go_on;  // a cycle is refused by the directory copy
  // Copying d into d/new, copy_directory records d/new under its own identity, so meeting the
  // entry new in d finds a name that leads back to the source.
  if (names_source(job, *earlier)) {
    report_formatted_error(0, 0, _("cannot copy a directory, %s, into itself, %s"),
                           quote_file_name_n(0, operand_source_name),
                           quote_file_name_n(1, operand_dest_name));
    *job.copy_into_self = true;
    return remembered_failed;
  }
  if (job.command_line_arg) {
    report_file_error(_("warning: source directory %s specified more than once"),
                      job.src_name, 0);
    return remembered_done;
  }
  char* shown = job.name_beside(*earlier);
  report_formatted_error(0, 0, _("will not create hard link %s to directory %s"),
                         quote_file_name_n(0, job.dst_name), quote_file_name_n(1, shown));
  free(shown);
  return remembered_failed;
}

}  // namespace

bool follows_links_for(const copy_options* x, bool command_line_arg) {
  return x->follow_links == follow_always ||
         (command_line_arg && x->follow_links == follow_operands);
}

remembered_outcome remember_source(const copy_job& job, const char** earlier) {
  const copy_options* x = job.x;
  const struct stat& src = job.src_status;
  *earlier = nullptr;
  if (S_ISDIR(src.st_mode))
    return x->descend_directories ? remember_directory(job, earlier) : remembered_go_on;
  if (!x->keep_hard_links) return remembered_go_on;
  // A file with a single link can still be met again through followed symbolic links, so a count
  // of 1 skips the table only when this source's links are not followed.
  if (src.st_nlink <= 1 && !follows_links_for(x, job.command_line_arg))
    return remembered_go_on;
  *earlier = copied_files_add(job.dst_relname, src.st_ino, src.st_dev);
  if (*earlier == nullptr) return remembered_go_on;
  if (!link_to_earlier_copy(job, *earlier) ||
      !apply_attributes_by_name(job, {.kind = made_hard_link}))
    return remembered_link_failed;
  return remembered_done;
}
