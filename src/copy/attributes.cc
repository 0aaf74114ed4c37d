#include "attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "acl.h"
#include "acl_libraries.h"
#include "diagnostics.h"
#include "gettext.h"
#include "memory.h"
#include "quote.h"

namespace {

// The file-creation mask, read once.
int32_t cached_umask = -1;

// Reports a failure to keep an attribute; the file fails only when the
// record requires the attributes.
bool attribute_failure(const copy_options* x, const char* format,
                       const char* dst_name) {
  report_file_error(format, dst_name, errno);
  return !x->attributes_required;
}

// Never copies the security label; the rest as libattr's defaults say.
int xattr_filter(const char* name, struct error_context* ctx) {
  if (strncmp(name, "security.selinux", 16) == 0) return 0;
  return attr_library()->check_permissions(name, ctx);
}

void report_xattr_message(const char* format, va_list args) {
  // Saved first because vasprintf may change errno, and the message has to name the error libattr
  // met.
  const int errnum = errno;
  char* message = nullptr;
  if (vasprintf(&message, format, args) < 0) die_out_of_memory();
  report_error_message(errnum, message);
  free(message);
}

void xattr_report_all(struct error_context*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_xattr_message(format, args);
  va_end(args);
}

// A file system without extended attributes, or an attribute gone in the
// meantime, is no news worth a message.
void xattr_report_some(struct error_context*, const char* format, ...) {
  if (errno == EOPNOTSUPP || errno == ENODATA) return;
  va_list args;
  va_start(args, format);
  report_xattr_message(format, args);
  va_end(args);
}

// libattr quotes two names for one message before printing it, so each
// quoted name is a copy of its own rather than a shared quoting slot.
const char* xattr_quote(struct error_context*, const char* name) {
  return dup_string_or_die(quote_file_name(name));
}

// Releases the copy made by xattr_quote; libattr calls it after the message that used the name.
void xattr_quote_free(struct error_context*, const char* quoted) {
  free(const_cast<char*>(quoted));
}

struct error_context report_all_context = {xattr_report_all, xattr_quote,
                                           xattr_quote_free};
struct error_context report_some_context = {xattr_report_some, xattr_quote,
                                            xattr_quote_free};

// The result R of apply_mode on NAME, its failure reported.
int report_mode_failure(const char* name, int r) {
  if (r != 0)
    report_formatted_error(0, errno, _("setting permissions for %s"),
                           quote_for_message(name));
  return r;
}

// The permission step on the open destination: the first case that
// applies.
bool apply_permissions_fd(const copy_job& job, const open_files& f, mode_t src_mode,
                          mode_t extra_added) {
  const copy_options* x = job.x;
  if (permissions_from_source(x))
    return copy_permissions_or_report(job.src_name, f.src_fd, job.dst_name, f.dst_fd,
                                      src_mode) == 0 ||
           !x->attributes_required;
  if (x->use_explicit_mode) {
    // The destination's status still tells its permission bits unless bits
    // were added or the owner step narrowed them since; data and owners
    // change only set-ID bits, which such a mode has none of.
    if (f.dst_status != nullptr && extra_added == 0 && !x->copy_ownership &&
        (x->explicit_mode & 07000) == 0)
      return report_mode_failure(job.dst_name,
                                 apply_mode_over(job.dst_name, f.dst_fd, x->explicit_mode,
                                                 f.dst_status->st_mode)) == 0;
    return apply_mode_or_report(job.dst_name, f.dst_fd, x->explicit_mode) == 0;
  }
  if (job.new_dst && x->default_mode_requested)
    return apply_mode_or_report(job.dst_name, f.dst_fd, 0666 & ~process_umask()) == 0;
  // Group and other bits held back until the owner was right come back;
  // the owner-write bit added for the extended attributes goes.
  if (((job.omitted_permissions & ~process_umask()) | extra_added) != 0 &&
      fchmod(f.dst_fd, job.dst_mode & 0777 & ~process_umask()) != 0)
    return attribute_failure(x, _("preserving permissions for %s"), job.dst_name);
  return true;
}

}  // namespace

bool apply_attributes_fd(const copy_job& job, const open_files& f, mode_t extra_added,
                         bool by_name_too) {
  const copy_options* x = job.x;
  const struct stat& src = job.src_status;
  mode_t src_mode = src.st_mode;

  if (x->copy_timestamps) {
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    if (set_times_fd_or_name(f.dst_fd, job.dst_dirfd, by_name_too ? job.dst_relname : nullptr,
                             times, 0) != 0) {
      report_file_error(_("preserving times for %s"), job.dst_name, errno);
      if (x->attributes_required) return false;
    }
  }

  // When both ids already match, the step is skipped, and with it the temporary narrowing of an
  // existing destination's permissions.
  if (x->copy_ownership && f.dst_status != nullptr &&
      (src.st_uid != f.dst_status->st_uid || src.st_gid != f.dst_status->st_gid)) {
    int owned = apply_ownership(job, f.dst_fd, f.dst_status, src_mode, job.new_dst);
    if (owned < 0) return false;
    // The special bits were meant for the source's owner. If the owner was not given, keeping them
    // would make the copy set-user-ID for somebody else, so 04755 goes on to the permission step
    // as 0755.
    if (owned == 0) src_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID | S_ISVTX);
  }

  bool ok = !x->copy_xattrs ||
            copy_extended_attributes(job.src_name, f.src_fd, job.dst_name, f.dst_fd, x) ||
            !x->xattrs_required;
  // The permission step stands first in the expression: with ok in front, a failed attribute copy
  // would skip it and leave the temporary owner bits on the file.
  return apply_permissions_fd(job, f, src_mode, extra_added) && ok;
}

int apply_ownership(const copy_job& job, int dst_fd, const struct stat* dst_status,
                    mode_t mode, bool new_dst) {
  const copy_options* x = job.x;
  const char* dst_name = job.dst_name;
  const int tolerated = x->attributes_required ? -1 : 0;
  if (!new_dst && (permissions_from_source(x) || x->use_explicit_mode)) {
    // Until the owner is right, nobody but the owner may use the file.
    const mode_t narrowing = permissions_from_source(x) ? mode : x->explicit_mode;
    const mode_t dst_mode = dst_status != nullptr ? dst_status->st_mode : 0;
    // Combining the wanted mode with the present mode and the owner bits can take permissions away
    // but not add them: 0755 for a destination at 0644 gives 0600. An unknown status counts as
    // mode 0 and leaves no access.
    if (apply_mode(dst_name, dst_fd, narrowing & dst_mode & S_IRWXU) != 0) {
      // A process that cannot act as owner gets no message for this refusal; the owner change is
      // then not attempted.
      if ((errno == EPERM || errno == EINVAL) && !x->can_act_as_owner)
        return tolerated;
      report_file_error(_("clearing permissions for %s"), dst_name, errno);
      return tolerated;
    }
  }

  auto change = [&](uid_t u, gid_t g) {
    return dst_fd >= 0 ? fchown(dst_fd, u, g)
                       : fchownat(job.dst_dirfd, job.lookup_name(), u, g, AT_SYMLINK_NOFOLLOW);
  };
  if (change(job.src_status.st_uid, job.src_status.st_gid) == 0) return 1;
  if (errno == EPERM || errno == EINVAL) {
    const int first_error = errno;
    // An owner of -1 means unchanged, so the group may still be given when the owner is refused.
    // The outcome is ignored and errno put back, so that a report names the first failure.
    change(static_cast<uid_t>(-1), job.src_status.st_gid);
    errno = first_error;
    // Without the right to change owners the refusal gives 0 and no message, even when attributes
    // are required. With that right it falls through to the report.
    if (!x->can_chown_any) return 0;
  }
  report_file_error(_("failed to preserve ownership for %s"), dst_name, errno);
  return tolerated;
}

bool copy_extended_attributes(const char* src_name, int src_fd,
                              const char* dst_name, int dst_fd,
                              const copy_options* x) {
  int (*check)(const char*, struct error_context*) =
      labels_files(x) ? xattr_filter : nullptr;
  struct error_context* ctx;
  if (!x->copy_data || x->xattrs_required)
    ctx = &report_all_context;
  else if (x->quiet_xattr_errors)
    ctx = nullptr;
  else
    ctx = &report_some_context;
  const attr_functions* attr = attr_library();
  if (attr == nullptr) {
    // Through the same context: the source and the reason.
    if (ctx != nullptr) ctx->error(ctx, "%s", quote_file_name(src_name));
    return false;
  }
  int result = (src_fd < 0 || dst_fd < 0)
                   ? attr->copy_file(src_name, dst_name, check, ctx)
                   : attr->copy_fd(src_name, src_fd, dst_name, dst_fd, check, ctx);
  return result == 0;
}

int set_times_fd_or_name(int fd, int dirfd, const char* name,
                         const struct timespec times[2], int flags) {
  if (fd >= 0) {
    int r = futimens(fd, times);
    // ENOSYS is the one descriptor failure retried by name, and only if a name was given. The
    // flags matter on that route alone, since futimens takes none.
    if (r == 0 || errno != ENOSYS || name == nullptr) return r;
  } else if (name == nullptr) {
    errno = EBADF;
    return -1;
  }
  return utimensat(dirfd, name, times, flags);
}

int copy_permissions_or_report(const char* src_name, int src_fd,
                               const char* dst_name, int dst_fd, mode_t mode) {
  int r = copy_permissions(src_name, src_fd, dst_name, dst_fd, mode);
  if (r == -1)
    report_formatted_error(0, errno, _("preserving permissions for %s"),
                           quote_for_message(dst_name));
  return r;
}

int apply_mode_or_report(const char* name, int fd, mode_t mode) {
  return report_mode_failure(name, apply_mode(name, fd, mode));
}

mode_t process_umask() {
  if (cached_umask == -1) {
    // The mask can be read only by replacing it, so the second call puts the old value back. Later
    // changes of the mask go unnoticed because the cached value is returned; -1 can mark "not read
    // yet" since a mask stays within 0777.
    mode_t mask = umask(0);
    umask(mask);
    cached_umask = static_cast<int32_t>(mask);
  }
  return static_cast<mode_t>(cached_umask);
}

bool prepare_creation_context(const char* src_name, const char*, mode_t,
                              bool new_dst, const copy_options* x) {
  if (x->copy_security_context) {
    errno = EOPNOTSUPP;
    // A label wanted but not required is dropped silently while data are copied. Without data
    // copying the failure is reported, yet the result is still true unless the label is required.
    if (x->copy_data && !x->security_context_required) return true;
    report_file_error(_("failed to get security context of %s"), src_name, errno);
    return !x->security_context_required;
  }
  // The result stays true for a given label too; errno alone shows that it was not set up.
  if (x->new_file_context != nullptr && new_dst) errno = EOPNOTSUPP;
  return true;
}

bool label_new_file(const char* dst_name, const copy_options* x) {
  // The result is false on every path, with a message only when no data are copied or the label is
  // required. label_as_asked turns that false into success when labels are optional.
  errno = EOPNOTSUPP;
  if (!x->copy_data || x->security_context_required)
    report_formatted_error(0, errno,
                           _("failed to set the security context of %s"),
                           quote_file_name_n(0, dst_name));
  return false;
}

bool label_as_asked(const char* dst_name, const copy_options* x) {
  return !labels_files(x) || label_new_file(dst_name, x) || !x->security_context_required;
}

void reset_creation_context() {
  die_with_error_message(1, EOPNOTSUPP,
                         _("failed to restore the default file creation context"));
}
