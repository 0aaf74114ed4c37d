/*
 * Makes a destination of its source's file type, then hands it to apply_attributes_by_name. FIFOs,
 * devices and sockets are made directly from the type, permissions and device number; a symbolic
 * link has its target read and its owner set on the way. When the file cannot be made, the error
 * is reported and the attribute step is not reached.
 */
#include "special_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "attributes.h"
#include "attributes_by_name.h"
#include "diagnostics.h"
#include "force_link.h"
#include "gettext.h"
#include "read_link.h"

namespace {

// A recreated link gets its owner while it is made: it is never opened, so
// the later ownership step does not reach it.
bool give_link_owner(const char* dst_name, int dst_dirfd, const char* name,
                     const copy_options* x, const struct stat* src_status) {
  if (!x->copy_ownership) return true;
  if (fchownat(dst_dirfd, name, src_status->st_uid, src_status->st_gid,
               AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  // Without the privilege to change owners a refusal is expected, so it passes silently. Other
  // errors are reported, but fail the copy only when attributes_required is set.
  if ((errno == EPERM || errno == EINVAL) && !x->can_chown_any) return true;
  report_file_error(_("failed to preserve ownership for %s"), dst_name, errno);
  return !x->attributes_required;
}

bool make_symbolic_link_copy(const char* src_name, const char* dst_name,
                             int dst_dirfd, const char* name,
                             const copy_options* x,
                             const struct stat* src_status) {
  char* target = read_link_sized(src_name, src_status->st_size);
  if (target == nullptr) {
    report_file_error(_("cannot read symbolic link %s"), src_name, errno);
    return false;
  }
  int result = symlink_over_at(target, dst_dirfd, name,
                               x->remove_dest_on_open_failure, -1);
  // The error number is held in result, so freeing the target first loses nothing the report
  // needs.
  free(target);
  if (result > 0) {
    report_file_error(_("cannot create symbolic link %s"), dst_name, result);
    return false;
  }
  if (x->copy_security_context) reset_creation_context();
  return give_link_owner(dst_name, dst_dirfd, name, x, src_status);
}

}  // namespace

bool make_special_file(const char* src_name, const char* dst_name,
                       int dst_dirfd, const char* dst_relname,
                       const copy_options* x, const struct stat* src_status,
                       const struct stat* dst_status, mode_t dst_mode, mode_t omitted_permissions,
                       bool command_line_arg) {
  const char* name = *dst_relname ? dst_relname : ".";
  // For example, dst_mode 0666 with 0022 omitted gives 0644. The omitted bits go on to the
  // attribute step below.
  mode_t permissions = dst_mode & 07777 & ~omitted_permissions;
  mode_t type = src_status->st_mode & S_IFMT;
  made_kind kind = made_special_file;
  switch (type) {
    case S_IFIFO:
      // Where mknodat refuses a FIFO, mkfifoat gets a try; the errno reported is then that of the
      // second call.
      if (mknodat(dst_dirfd, name, S_IFIFO | permissions, 0) != 0 &&
          mkfifoat(dst_dirfd, name, permissions) != 0) {
        report_file_error(_("cannot create fifo %s"), dst_name, errno);
        return false;
      }
      break;
    case S_IFCHR:
    case S_IFBLK:
    case S_IFSOCK:
      // The device number matters for the two device types; for a socket it is ignored.
      if (mknodat(dst_dirfd, name, type | permissions, src_status->st_rdev) != 0) {
        report_file_error(_("cannot create special file %s"), dst_name, errno);
        return false;
      }
      break;
    case S_IFLNK:
      if (!make_symbolic_link_copy(src_name, dst_name, dst_dirfd, name, x,
                                   src_status))
        return false;
      // The attribute step must know that the name is a link, not a file it could follow.
      kind = made_symbolic_link;
      break;
    default:
      report_file_error(_("%s has unknown file type"), src_name, 0);
      return false;
  }
  return apply_attributes_by_name(src_name, dst_name, dst_dirfd, dst_relname,
                                  x, src_status, dst_status, true, kind,
                                  omitted_permissions, false, 0,
                                  command_line_arg);
}
