#include "attributes_by_name.h"

#include <errno.h>
#include <fcntl.h>

#include "attributes.h"
#include "diagnostics.h"
#include "gettext.h"

namespace {

// The last permission case: give back the withheld bits that the umask
// allows, and take away temporary owner bits.
bool restore_withheld_bits(const copy_job& job, const made_file& made) {
  mode_t omitted = made.omitted_permissions & ~process_umask();
  if (!omitted && !made.restore_mode) return true;
  const char* name = job.lookup_name();
  mode_t current;
  if (made.restore_mode) {
    current = made.mode_before;
  } else if (made.new_dst) {
    struct stat st;
    if (fstatat(job.dst_dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      report_file_error(_("cannot stat %s"), job.dst_name, errno);
      return !job.x->attributes_required;
    }
    current = st.st_mode;
  } else {
    current = job.dst_status.st_mode;
  }
  if (!made.restore_mode && (omitted & ~current) == 0) return true;
  if (fchmodat(job.dst_dirfd, name, (current | omitted) & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
    report_file_error(_("preserving permissions for %s"), job.dst_name, errno);
    return !job.x->attributes_required;
  }
  return true;
}

// The permission step by name: the first case that applies.
bool apply_permissions_by_name(const copy_job& job, const made_file& made,
                               mode_t src_mode) {
  const copy_options* x = job.x;
  if (permissions_from_source(x))
    return copy_permissions_or_report(job.src_name, -1, job.dst_name, -1, src_mode) == 0 ||
           !x->attributes_required;
  if (x->use_explicit_mode)
    return apply_mode_or_report(job.dst_name, -1, x->explicit_mode) == 0;
  if (made.new_dst && x->default_mode_requested) {
    mode_t base = made.kind == made_directory ? 0777 : 0666;
    return apply_mode_or_report(job.dst_name, -1, base & ~process_umask()) == 0;
  }
  return restore_withheld_bits(job, made);
}

// Owner and group by name. The source mode, less the special bits when
// the owner could not be given; -1 when that failure fails the file.
int64_t apply_ownership_by_name(const copy_job& job, const made_file& made) {
  const struct stat& src = job.src_status;
  mode_t src_mode = src.st_mode;
  if (!job.x->copy_ownership) return src_mode;
  if (!made.new_dst && job.dst_status.st_uid == src.st_uid &&
      job.dst_status.st_gid == src.st_gid)
    return src_mode;
  int owned = apply_ownership(job, -1, &job.dst_status, src_mode, made.new_dst);
  if (owned < 0) return -1;
  if (owned == 0) src_mode &= ~(S_ISUID | S_ISGID | S_ISVTX);
  return src_mode;
}

// False only when a failure to copy them fails the file.
bool copy_xattrs_by_name(const copy_job& job) {
  const copy_options* x = job.x;
  return !x->copy_xattrs ||
         copy_extended_attributes(job.src_name, -1, job.dst_name, -1, x) ||
         !x->xattrs_required;
}

}  // namespace

bool apply_attributes_by_name(const copy_job& job, const made_file& made) {
  const copy_options* x = job.x;

  // A destination that existed before the call is labelled afresh.
  if (job.dst_exists && made.kind != made_directory && !x->copy_specials_as_data &&
      !label_as_asked(job.dst_name, x))
    return false;

  record_made_destination(job);
  if (made.kind == made_hard_link) return true;

  if (x->copy_timestamps) {
    struct timespec times[2] = {job.src_status.st_atim, job.src_status.st_mtim};
    int flags = made.kind == made_symbolic_link ? AT_SYMLINK_NOFOLLOW : 0;
    if (utimensat(job.dst_dirfd, job.lookup_name(), times, flags) != 0) {
      report_file_error(_("preserving times for %s"), job.dst_name, errno);
      if (x->attributes_required) return false;
    }
  }
  // A symbolic link has no permissions of its own, and its owner was
  // given while it was made.
  if (made.kind == made_symbolic_link) return copy_xattrs_by_name(job);

  int64_t src_mode = apply_ownership_by_name(job, made);
  if (src_mode < 0) return false;
  bool ok = copy_xattrs_by_name(job);
  return apply_permissions_by_name(job, made, static_cast<mode_t>(src_mode)) && ok;
}
