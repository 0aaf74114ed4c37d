#include "install_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compare.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"
#include "quote.h"
#include "settings.h"
#include "strip.h"

bool install_one_file(const char* source, const char* dest, int dest_dirfd,
                      const char* dest_relname, const copy_options* x) {
  struct stat source_status = {};
  if (x->copy_timestamps && stat(source, &source_status) != 0) {
    report_formatted_error(0, errno, _("cannot stat %s"), quote_file_name(source));
    return false;
  }

  if (!compare_before_copy || copy_needed(source, dest_dirfd, dest_relname, x)) {
    bool copy_into_self;
    if (!copy_path(source, dest, dest_dirfd, dest_relname, 0, x, &copy_into_self,
                   nullptr))
      return false;
  }

  if (strip_requested && !run_strip(dest)) {
    if (unlinkat(dest_dirfd, dest_relname, 0) != 0)
      report_formatted_error(failure_exit_status, errno, _("cannot unlink %s"),
                             quote_file_name(dest));
    return false;
  }

  // The copy engine gave a regular copy its source's times; stripping or a
  // copy of something else needs them set here.
  if (x->copy_timestamps && (strip_requested || !S_ISREG(source_status.st_mode))) {
    const timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    if (utimensat(dest_dirfd, dest_relname, times, 0) != 0) {
      report_formatted_error(0, errno, _("cannot set timestamps for %s"),
                             quote_file_name(dest));
      return false;
    }
  }

  return apply_owner_and_mode(dest, dest_dirfd, dest_relname);
}

bool apply_owner_and_mode(const char* dest, int dest_dirfd, const char* dest_relname) {
  if (target_uid != static_cast<uid_t>(-1) || target_gid != static_cast<gid_t>(-1)) {
    if (fchownat(dest_dirfd, dest_relname, target_uid, target_gid,
                 AT_SYMLINK_NOFOLLOW) != 0) {
      report_formatted_error(0, errno, _("cannot change ownership of %s"),
                             quote_file_name(dest));
      return false;
    }
  }
  if (fchmodat(dest_dirfd, dest_relname, installed_file_mode, 0) != 0) {
    report_formatted_error(0, errno, _("cannot change permissions of %s"),
                           quote_file_name(dest));
    return false;
  }
  return true;
}
