#include "attributes_by_name.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "attributes.h"
#include "diagnostics.h"
#include "file_set.h"
#include "gettext.h"

namespace {

const char* look_up_name(const char* relname) { return *relname ? relname : "."; }

// The last permission case: give back the withheld bits that the umask
// allows, and take away temporary owner bits.
bool restore_withheld_bits(const char* dst_name, int dst_dirfd,
                           const char* name, const copy_options* x,
                           const struct stat* dst_status, bool new_dst,
                           mode_t omitted, bool restore_mode,
                           mode_t mode_before) {
  omitted &= ~process_umask();
  if (!omitted && !restore_mode) return true;
  mode_t current;
  if (restore_mode) {
    current = mode_before;
  } else if (new_dst || dst_status == nullptr) {
    struct stat st;
    if (fstatat(dst_dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      report_file_error(_("cannot stat %s"), dst_name, errno);
      return !x->attributes_required;
    }
    current = st.st_mode;
  } else {
    current = dst_status->st_mode;
  }
  if (!restore_mode && (omitted & ~current) == 0) return true;
  if (fchmodat(dst_dirfd, name, (current | omitted) & 07777,
               AT_SYMLINK_NOFOLLOW) != 0) {
    report_file_error(_("preserving permissions for %s"), dst_name, errno);
    return !x->attributes_required;
  }
  return true;
}

}  // namespace

bool apply_attributes_by_name(const char* src_name, const char* dst_name,
                              int dst_dirfd, const char* dst_relname,
                              const copy_options* x,
                              const struct stat* src_status,
                              const struct stat* dst_status, bool new_dst,
                              made_kind kind, mode_t omitted_permissions,
                              bool restore_mode, mode_t mode_before,
                              bool command_line_arg) {
  const char* name = look_up_name(dst_relname);
  bool ok = true;

  // A destination that existed before the call is labelled afresh.
  if (dst_status != nullptr && kind != made_directory &&
      !x->copy_specials_as_data &&
      (x->new_file_context != nullptr || x->copy_security_context) &&
      !label_new_file(dst_name, x) && x->security_context_required)
    return false;

  if (command_line_arg && x->made_destinations != nullptr) {
    struct stat st;
    if (fstatat(dst_dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      file_set_add(x->made_destinations, dst_relname, &st);
  }
  if (kind == made_hard_link) return true;

  if (x->copy_timestamps) {
    struct timespec times[2] = {src_status->st_atim, src_status->st_mtim};
    int flags = kind == made_symbolic_link ? AT_SYMLINK_NOFOLLOW : 0;
    if (utimensat(dst_dirfd, name, times, flags) != 0) {
      report_file_error(_("preserving times for %s"), dst_name, errno);
      if (x->attributes_required) return false;
    }
  }

  if (kind == made_symbolic_link) {
    if (x->copy_xattrs &&
        !copy_extended_attributes(src_name, -1, dst_name, -1, x) &&
        x->xattrs_required)
      return false;
    return true;
  }

  mode_t src_mode = src_status->st_mode;
  if (x->copy_ownership &&
      (new_dst || dst_status == nullptr ||
       dst_status->st_uid != src_status->st_uid ||
       dst_status->st_gid != src_status->st_gid)) {
    struct stat none;
    memset(&none, 0, sizeof none);
    int owned = apply_ownership(x, dst_name, dst_dirfd, name, -1, src_mode,
                                src_status->st_uid, src_status->st_gid,
                                new_dst, dst_status ? dst_status : &none);
    if (owned < 0) return false;
    if (owned == 0) src_mode &= ~(S_ISUID | S_ISGID | S_ISVTX);
  }

  if (x->copy_xattrs &&
      !copy_extended_attributes(src_name, -1, dst_name, -1, x) &&
      x->xattrs_required)
    ok = false;

  if (x->moving || x->copy_mode_bits) {
    if (copy_permissions_or_report(src_name, -1, dst_name, -1, src_mode) != 0 &&
        x->attributes_required)
      ok = false;
  } else if (x->use_explicit_mode) {
    if (apply_mode_or_report(dst_name, -1, x->explicit_mode) != 0) ok = false;
  } else if (new_dst && x->default_mode_requested) {
    mode_t base = kind == made_directory ? 0777 : 0666;
    if (apply_mode_or_report(dst_name, -1, base & ~process_umask()) != 0)
      ok = false;
  } else if (!restore_withheld_bits(dst_name, dst_dirfd, name, x, dst_status,
                                    new_dst, omitted_permissions, restore_mode,
                                    mode_before)) {
    ok = false;
  }
  return ok;
}
