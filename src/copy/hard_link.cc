/*
 * Makes a job's destination a hard link, to the source name or to an earlier copy, through one
 * helper that returns an error number and leaves the message to its caller. The two entry points
 * differ in the directory their target name is relative to, and so in how that name is shown on
 * failure.
 */
#include "hard_link.h"

#include <fcntl.h>
#include <stdlib.h>

#include "diagnostics.h"
#include "force_link.h"
#include "gettext.h"
#include "quote.h"
#include "reports.h"

namespace {

// Makes the link to SRC_RELNAME (relative to SRC_DIRFD); 0, or the error
// number of a failure, which is left to the caller to report.
int link_destination(const copy_job& job, int src_dirfd, const char* src_relname,
                     bool replace, bool follow) {
  int result = link_over_at(src_dirfd, src_relname, job.dst_dirfd, job.lookup_name(),
                            follow ? AT_SYMLINK_FOLLOW : 0, replace, -1);
  // A negative result means the link was made by replacing an existing destination: it is
  // announced when verbose and returned as 0, like a plain success.
  if (result < 0 && job.x->verbose_output) report_removed(job.dst_name);
  return result > 0 ? result : 0;
}

void report_link_failure(const copy_job& job, const char* shown, int errnum) {
  report_formatted_error(0, errnum, _("cannot create hard link %s to %s"),
                         quote_file_name_n(0, job.dst_name), quote_file_name_n(1, shown));
}

}  // namespace

bool link_to_source(const copy_job& job, bool replace, bool follow) {
  int errnum = link_destination(job, AT_FDCWD, job.src_name, replace, follow);
  if (errnum != 0) report_link_failure(job, job.src_name, errnum);
  return errnum == 0;
}

bool link_to_earlier_copy(const copy_job& job, const char* earlier) {
  int errnum = link_destination(job, job.dst_dirfd, earlier, true, false);
  if (errnum == 0) return true;
  // EARLIER is relative to the destination's directory, so the message needs it with that
  // directory's part in front; the string is freed here.
  char* shown = job.name_beside(earlier);
  report_link_failure(job, shown, errnum);
  free(shown);
  return false;
}
