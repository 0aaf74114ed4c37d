/*
 * Makes the destination a symbolic or hard link instead of a copy. A link that cannot be made ends
 * the job with false, so the attribute step is reached only once the link exists.
 */
#include "link_modes.h"

#include <fcntl.h>
#include <stdlib.h>

#include "attributes_by_name.h"
#include "diagnostics.h"
#include "file_name.h"
#include "force_link.h"
#include "gettext.h"
#include "hard_link.h"
#include "kept_hard_links.h"
#include "quote.h"

namespace {

// Whether DST_NAME's directory is the current directory, so that a
// relative target means there what it means here.
bool in_current_directory(const char* dst_name) {
  // A plain name such as "b" has no directory part; "./here" has one and is settled by comparing
  // the two directories' identities.
  if (directory_part_length(dst_name) == 0) return true;
  char* dir = directory_part_or_die(dst_name);
  struct stat here, there;
  bool same = stat(".", &here) == 0 && stat(dir, &there) == 0 && same_identity(here, there);
  free(dir);
  return same;
}

}  // namespace

bool make_symbolic_link_to_source(const copy_job& job) {
  // The target text is resolved from the link's own directory, so "a" stored in "sub/there" would
  // mean "sub/a".
  if (job.src_name[0] != '/' && !in_current_directory(job.dst_name)) {
    report_file_error(_("%s: can make relative symbolic links only in current directory"),
                      job.dst_name, 0);
    return false;
  }
  int result = symlink_over_at(job.src_name, job.dst_dirfd, job.lookup_name(),
                               job.x->remove_dest_on_open_failure, -1);
  // Only a positive result is an error number.
  if (result > 0) {
    report_formatted_error(0, result, _("cannot create symbolic link %s to %s"),
                           quote_file_name_n(0, job.dst_name),
                           quote_file_name_n(1, job.src_name));
    return false;
  }
  return apply_attributes_by_name(job, {.kind = made_symbolic_link});
}

bool make_hard_link_to_source(const copy_job& job) {
  const copy_options* x = job.x;
  // Either option permits replacing; with neither, an existing destination makes the link fail.
  bool replace = x->remove_dest_on_open_failure || x->overwrite_policy == overwrite_ask;
  if (!link_to_source(job, replace, follows_links_for(x, job.command_line_arg)))
    return false;
  return apply_attributes_by_name(job, {.kind = made_hard_link});
}
