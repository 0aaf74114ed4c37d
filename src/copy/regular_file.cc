#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "attributes.h"
#include "data_movement.h"
#include "diagnostics.h"
#include "fd_safety.h"
#include "gettext.h"
#include "quote.h"
#include "placement.h"
#include "reports.h"

namespace {

// The two open files of one copy and what the copy learnt about them.
struct regular_copy {
  const char* src_name = nullptr;
  const char* dst_name = nullptr;
  int dst_dirfd = AT_FDCWD;
  const char* dst_relname = nullptr;
  const copy_options* x = nullptr;
  const struct stat* src_status = nullptr;  // as the decision sequence saw it
  int src_fd = -1;
  int dst_fd = -1;
  struct stat src_open_status = {};
  struct stat dst_status = {};
  bool have_dst_status = false;
  bool new_dst = false;  // true once the destination is known to be new
  bool created = false;  // the exclusive creation of this call made the file
  mode_t dst_mode_bits = 0;
  mode_t omitted_permissions = 0;
  mode_t extra_permissions = 0;  // owner write, so that xattrs can be written
  mode_t extra_added = 0;    // the part of them really added
  new_file* into = nullptr;  // made unnamed, put in place by the caller
};

enum class outcome { go_on, create, failed };

// Step 2: the source, read-only.
bool open_source(regular_copy& c) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (c.x->follow_links == follow_never) flags |= O_NOFOLLOW;
  c.src_fd = open_above_stdio(c.src_name, flags);
  if (c.src_fd < 0) {
    report_file_error(_("cannot open %s for reading"), c.src_name, errno);
    return false;
  }
  return true;
}

// Step 3: the open file must be the one examined, not a replacement.
bool source_is_the_examined_file(regular_copy& c) {
  if (fstat(c.src_fd, &c.src_open_status) != 0) {
    report_file_error(_("cannot fstat %s"), c.src_name, errno);
    return false;
  }
  if (c.src_open_status.st_ino != c.src_status->st_ino ||
      c.src_open_status.st_dev != c.src_status->st_dev) {
    report_file_error(_("skipping file %s, as it was replaced while being copied"),
                c.src_name, 0);
    return false;
  }
  return true;
}

// Step 4: an existing destination is opened and truncated in place.
outcome open_existing_destination(regular_copy& c) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (c.x->copy_data) flags |= O_TRUNC;
  c.dst_fd = open_at_above_stdio(c.dst_dirfd, c.dst_relname, flags);
  if (c.dst_fd < 0) {
    int open_errno = errno;
    if (open_errno == ENOENT) return outcome::create;  // it vanished
    if (c.x->remove_dest_on_open_failure) {
      if (unlinkat(c.dst_dirfd, c.dst_relname, 0) == 0) {
        if (c.x->verbose_output) report_removed(c.dst_name);
        return outcome::create;
      }
      if (errno == ENOENT) return outcome::create;
      report_file_error(_("cannot remove %s"), c.dst_name, errno);
      return outcome::failed;
    }
    report_file_error(_("cannot create regular file %s"), c.dst_name, open_errno);
    return outcome::failed;
  }
  if ((c.x->new_file_context != nullptr || c.x->copy_security_context) &&
      !label_new_file(c.dst_name, c.x) && c.x->security_context_required)
    return outcome::failed;
  return outcome::go_on;
}

// Step 5: exclusive creation, so that nothing planted at the name in the
// meantime is written through.
bool create_destination(regular_copy& c, bool after_open_attempt) {
  if (after_open_attempt && c.x->new_file_context != nullptr &&
      !prepare_creation_context(c.src_name, c.dst_name, c.src_status->st_mode,
                                false, c.x))
    return false;
  mode_t mode = (c.dst_mode_bits & ~c.omitted_permissions) | c.extra_permissions;
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  c.dst_fd = open_at_above_stdio(c.dst_dirfd, c.dst_relname, flags, mode);
  int create_errno = errno;
  if (c.dst_fd >= 0) {
    c.created = true;
  } else if (create_errno == EEXIST && !c.x->moving) {
    // Only a symbolic link to a missing file makes an exclusive creation
    // fail where the look-up found nothing.
    char byte;
    if (readlinkat(c.dst_dirfd, c.dst_relname, &byte, 1) >= 0) {
      if (!c.x->write_through_dangling_link) {
        report_file_error(_("not writing through dangling symlink %s"), c.dst_name, 0);
        return false;
      }
      c.dst_fd = open_at_above_stdio(c.dst_dirfd, c.dst_relname,
                                     O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, mode);
      create_errno = errno;
    }
  } else if (create_errno == EISDIR) {
    size_t length = strlen(c.dst_name);
    if (length > 0 && c.dst_name[length - 1] == '/') create_errno = ENOTDIR;
  }
  if (c.dst_fd < 0) {
    report_file_error(_("cannot create regular file %s"), c.dst_name, create_errno);
    return false;
  }
  c.extra_added = c.extra_permissions & ~c.dst_mode_bits;
  return true;
}

// A destination this call created is removed again when the clone that
// was to fill it failed.
void remove_created_destination(regular_copy& c) {
  if (unlinkat(c.dst_dirfd, c.dst_relname, 0) != 0 && errno != ENOENT)
    report_file_error(_("cannot remove %s"), c.dst_name, errno);
}

// Step 7: ask the file system to share the source's data.
outcome clone_data(regular_copy& c) {
  if (ioctl(c.dst_fd, FICLONE, c.src_fd) == 0) {
    clone_status = transfer_state::used;
    return outcome::go_on;
  }
  int clone_errno = errno;
  bool hard_failure = clone_errno == EIO || clone_errno == ENOMEM ||
                      clone_errno == ENOSPC || clone_errno == EDQUOT;
  if (!hard_failure && c.x->reflink_mode == REFLINK_AUTO) {
    clone_status = transfer_state::refused;
    return outcome::create;  // copy the data instead
  }
  report_formatted_error(0, clone_errno, _("failed to clone %s from %s"),
                         quote_file_name_n(0, c.dst_name),
                         quote_file_name_n(1, c.src_name));
  if (c.x->reflink_mode == REFLINK_ALWAYS && c.created && c.into == nullptr &&
      (!hard_failure || lseek(c.dst_fd, 0, SEEK_END) == 0))
    remove_created_destination(c);
  if (!hard_failure) clone_status = transfer_state::refused;
  return outcome::failed;
}

bool fetch_destination_status(regular_copy& c) {
  if (fstat(c.dst_fd, &c.dst_status) != 0) {
    report_file_error(_("cannot fstat %s"), c.dst_name, errno);
    return false;
  }
  c.have_dst_status = true;
  return true;
}

// Step 8: the destination's status, and the extra bits where the existing
// file lacks them.
bool examine_destination(regular_copy& c) {
  if (!fetch_destination_status(c)) return false;
  mode_t missing = c.extra_permissions & ~c.dst_status.st_mode;
  if (missing != 0) {
    if (fchmod(c.dst_fd, (c.dst_status.st_mode & 07777) | c.extra_permissions) == 0)
      c.extra_added |= missing;
    else
      c.extra_added = 0;
  }
  return true;
}

// Steps 6 to 10: data (unless only attributes are copied), then attributes.
bool fill_destination(regular_copy& c, char** buffer) {
  bool data_in_place = !c.x->copy_data;
  if (!data_in_place && c.x->reflink_mode != REFLINK_NEVER) {
    outcome cloned = clone_data(c);
    if (cloned == outcome::failed) return false;
    data_in_place = cloned == outcome::go_on;
  }
  if (!data_in_place) {
    if (!examine_destination(c)) return false;
    if (!copy_file_contents(c.src_fd, c.dst_fd, c.src_name, c.dst_name,
                            &c.src_open_status, &c.dst_status, c.x, buffer))
      return false;
  } else if ((c.x->copy_ownership || c.extra_added != 0 || c.into != nullptr) &&
             !fetch_destination_status(c)) {
    return false;
  }
  if (c.into != nullptr) {
    c.into->dev = c.dst_status.st_dev;
    c.into->ino = c.dst_status.st_ino;
  }
  // A file still without its destination's name is worked on only through
  // its descriptor.
  return apply_attributes_fd(c.src_name, c.src_fd, c.dst_name, c.dst_fd, c.dst_dirfd,
                             c.into != nullptr ? nullptr : c.dst_relname, c.x, c.src_status,
                             c.have_dst_status ? &c.dst_status : nullptr, c.dst_mode_bits,
                             c.omitted_permissions, c.extra_added, c.new_dst);
}

// Step 11: a failed close can be the first sign of lost data.
bool close_files(regular_copy& c) {
  bool ok = true;
  if (c.dst_fd >= 0 && close(c.dst_fd) != 0) {
    report_file_error(_("failed to close %s"), c.dst_name, errno);
    ok = false;
  }
  if (close(c.src_fd) != 0) {
    report_file_error(_("failed to close %s"), c.src_name, errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool copy_regular_file(const char* src_name, const char* dst_name,
                       int dst_dirfd, const char* dst_relname,
                       const copy_options* x, const struct stat* src_status,
                       mode_t dst_mode, mode_t omitted_permissions,
                       bool* new_dst, new_file* into) {
  regular_copy c;
  c.into = into;
  c.src_name = src_name;
  c.dst_name = dst_name;
  c.dst_dirfd = dst_dirfd;
  c.dst_relname = dst_relname;
  c.x = x;
  c.src_status = src_status;
  c.dst_mode_bits = dst_mode & 0777;
  c.omitted_permissions = omitted_permissions;
  c.extra_permissions = x->copy_xattrs && !x->can_act_as_owner ? S_IWUSR : 0;
  reset_transfer_states(x);

  if (!open_source(c)) return false;

  bool ok = source_is_the_examined_file(c);
  if (ok) {
    outcome opened = *new_dst || into != nullptr ? outcome::create
                                                 : open_existing_destination(c);
    ok = opened != outcome::failed;
    if (opened == outcome::create && into != nullptr) {
      mode_t mode = (c.dst_mode_bits & ~c.omitted_permissions) | c.extra_permissions;
      ok = create_new_file(*into, mode, &c.src_open_status);
      if (ok) {
        c.dst_fd = into->fd;
        c.created = true;
        c.extra_added = c.extra_permissions & ~c.dst_mode_bits;
        *new_dst = true;
      }
    } else if (opened == outcome::create) {
      ok = create_destination(c, !*new_dst);
      if (ok) *new_dst = true;
    }
  }
  c.new_dst = *new_dst;
  char* buffer = nullptr;
  if (ok) ok = fill_destination(c, &buffer);
  if (into != nullptr) c.dst_fd = -1;  // closed once it has a name
  if (!close_files(c)) ok = false;

  if (x->debug_report && !x->hard_link && !x->symbolic_link && x->copy_data) {
    // A copy put in place later is reported after its announcement.
    if (into != nullptr)
      into->debug_line_due = true;
    else
      report_transfer_states();
  }
  free(buffer);
  return ok;
}
