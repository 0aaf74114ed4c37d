/*
 * Makes a FIFO, device, socket or symbolic link anew at the destination from the source's status,
 * without opening the source. make_special_file chooses the system call by file type, and a link
 * goes through make_symbolic_link_copy, which also sets its owner. Whatever was made then passes
 * to apply_attributes_by_name together with its kind and the permission bits withheld so far.
 */
#include "non_regular_files.h"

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
bool give_link_owner(const copy_job& job) {
  const copy_options* x = job.x;
  if (!x->copy_ownership) return true;
  // Without AT_SYMLINK_NOFOLLOW the owner of the link's target would change instead.
  if (fchownat(job.dst_dirfd, job.lookup_name(), job.src_status.st_uid,
               job.src_status.st_gid, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  // A process that may not give files away is excused silently. Other errors are reported, but
  // fail the copy only when attributes_required is set.
  if ((errno == EPERM || errno == EINVAL) && !x->can_chown_any) return true;
  report_file_error(_("failed to preserve ownership for %s"), job.dst_name, errno);
  return !x->attributes_required;
}

bool make_symbolic_link_copy(const copy_job& job) {
  char* target = read_link_sized(job.src_name, job.src_status.st_size);
  if (target == nullptr) {
    report_file_error(_("cannot read symbolic link %s"), job.src_name, errno);
    return false;
  }
  // A positive result is an error number, so freeing the target before the check cannot disturb
  // the reason reported.
  int result = symlink_over_at(target, job.dst_dirfd, job.lookup_name(),
                               job.x->remove_dest_on_open_failure, -1);
  free(target);
  if (result > 0) {
    report_file_error(_("cannot create symbolic link %s"), job.dst_name, result);
    return false;
  }
  if (job.x->copy_security_context) reset_creation_context();
  return give_link_owner(job);
}

}  // namespace

bool make_special_file(const copy_job& job) {
  const char* name = job.lookup_name();
  // For example, dst_mode 0640 with 0040 withheld creates the file as 0600; the withheld bits
  // travel on in made.
  mode_t permissions = job.dst_mode & 07777 & ~job.omitted_permissions;
  mode_t type = job.src_status.st_mode & S_IFMT;
  made_file made = {.kind = made_special_file,
                    .omitted_permissions = job.omitted_permissions};
  switch (type) {
    case S_IFIFO:
      // mkfifoat is the second chance where mknodat fails, and the errno reported is then its own.
      if (mknodat(job.dst_dirfd, name, S_IFIFO | permissions, 0) != 0 &&
          mkfifoat(job.dst_dirfd, name, permissions) != 0) {
        report_file_error(_("cannot create fifo %s"), job.dst_name, errno);
        return false;
      }
      break;
    case S_IFCHR:
    case S_IFBLK:
    case S_IFSOCK:
      // st_rdev carries the device numbers; for a socket mknod ignores it.
      if (mknodat(job.dst_dirfd, name, type | permissions, job.src_status.st_rdev) != 0) {
        report_file_error(_("cannot create special file %s"), job.dst_name, errno);
        return false;
      }
      break;
    case S_IFLNK:
      if (!make_symbolic_link_copy(job)) return false;
      made.kind = made_symbolic_link;
      break;
    default:
      // Regular files and directories end here too. Error number 0 is passed because no system
      // call failed.
      report_file_error(_("%s has unknown file type"), job.src_name, 0);
      return false;
  }
  return apply_attributes_by_name(job, made);
}
