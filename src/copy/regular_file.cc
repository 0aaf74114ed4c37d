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
#include "move_mode.h"
#include "open_files.h"
#include "placement.h"
#include "quote.h"
#include "reports.h"

namespace {

// The job, its two open files and what the copy learnt about them.
struct regular_copy {
  regular_copy(copy_job& j, new_file* f) : job(j), into(f) {}
  copy_job& job;
  new_file* into;  // made unnamed, put in place by the caller
  int src_fd = -1;
  int dst_fd = -1;
  struct stat src_open_status = {};
  struct stat dst_open_status = {};
  bool have_dst_status = false;
  bool created = false;  // the exclusive creation of this call made the file
  mode_t extra_permissions = 0;  // owner write, so that xattrs can be written
  mode_t extra_added = 0;    // the part of them really added

  mode_t dst_mode_bits() const { return job.dst_mode & 0777; }
  // The mode the new file is created with.
  mode_t creation_mode() const {
    return (dst_mode_bits() & ~job.omitted_permissions) | extra_permissions;
  }
  open_files files() const {
    return {src_fd, dst_fd, job.src_name, job.dst_name, &src_open_status,
            have_dst_status ? &dst_open_status : nullptr};
  }
};

enum class outcome { go_on, create, failed };

// The source, read-only.
bool open_source(regular_copy& c) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (c.job.x->follow_links == follow_never) flags |= O_NOFOLLOW;
  c.src_fd = open_above_stdio(c.job.src_name, flags);
  if (c.src_fd < 0) {
    report_file_error(_("cannot open %s for reading"), c.job.src_name, errno);
    return false;
  }
  return true;
}

// The open file must be the one examined, not a replacement.
bool source_is_the_examined_file(regular_copy& c) {
  if (fstat(c.src_fd, &c.src_open_status) != 0) {
    report_file_error(_("cannot fstat %s"), c.job.src_name, errno);
    return false;
  }
  if (!same_identity(c.src_open_status, c.job.src_status)) {
    report_file_error(_("skipping file %s, as it was replaced while being copied"),
                      c.job.src_name, 0);
    return false;
  }
  return true;
}

// An existing destination is opened and truncated in place.
outcome open_existing_destination(regular_copy& c) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (c.job.x->copy_data) flags |= O_TRUNC;
  c.dst_fd = open_at_above_stdio(c.job.dst_dirfd, c.job.dst_relname, flags);
  if (c.dst_fd < 0) {
    int open_errno = errno;
    if (open_errno == ENOENT) return outcome::create;  // it vanished
    if (c.job.x->remove_dest_on_open_failure) {
      if (unlinkat(c.job.dst_dirfd, c.job.dst_relname, 0) == 0) {
        if (c.job.x->verbose_output) report_removed(c.job.dst_name);
        return outcome::create;
      }
      if (errno == ENOENT) return outcome::create;
      report_file_error(_("cannot remove %s"), c.job.dst_name, errno);
      return outcome::failed;
    }
    report_file_error(_("cannot create regular file %s"), c.job.dst_name, open_errno);
    return outcome::failed;
  }
  if (!label_as_asked(c.job.dst_name, c.job.x)) return outcome::failed;
  return outcome::go_on;
}

// Exclusive creation, so that nothing planted at the name in the meantime
// is written through.
bool create_destination(regular_copy& c, bool after_open_attempt) {
  if (after_open_attempt && c.job.x->new_file_context != nullptr &&
      !prepare_creation_context(c.job.src_name, c.job.dst_name, c.job.src_status.st_mode,
                                false, c.job.x))
    return false;
  mode_t mode = c.creation_mode();
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  c.dst_fd = open_at_above_stdio(c.job.dst_dirfd, c.job.dst_relname, flags, mode);
  int create_errno = errno;
  if (c.dst_fd >= 0) {
    c.created = true;
  } else if (create_errno == EEXIST && !moves_source_entry(c.job.x)) {
    // Only a symbolic link to a missing file makes an exclusive creation
    // fail where the look-up found nothing.
    char byte;
    if (readlinkat(c.job.dst_dirfd, c.job.dst_relname, &byte, 1) >= 0) {
      if (!c.job.x->write_through_dangling_link) {
        report_file_error(_("not writing through dangling symlink %s"), c.job.dst_name, 0);
        return false;
      }
      c.dst_fd = open_at_above_stdio(c.job.dst_dirfd, c.job.dst_relname,
                                     O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, mode);
      create_errno = errno;
    }
  } else if (create_errno == EISDIR) {
    size_t length = strlen(c.job.dst_name);
    if (length > 0 && c.job.dst_name[length - 1] == '/') create_errno = ENOTDIR;
  }
  if (c.dst_fd < 0) {
    report_file_error(_("cannot create regular file %s"), c.job.dst_name, create_errno);
    return false;
  }
  c.extra_added = c.extra_permissions & ~c.dst_mode_bits();
  return true;
}

// A destination this call created is removed again when the clone that
// was to fill it failed.
void remove_created_destination(regular_copy& c) {
  if (unlinkat(c.job.dst_dirfd, c.job.dst_relname, 0) != 0 && errno != ENOENT)
    report_file_error(_("cannot remove %s"), c.job.dst_name, errno);
}

// Ask the file system to share the source's data.
outcome clone_data(regular_copy& c) {
  if (ioctl(c.dst_fd, FICLONE, c.src_fd) == 0) {
    clone_status = transfer_state::used;
    return outcome::go_on;
  }
  int clone_errno = errno;
  bool hard_failure = clone_errno == EIO || clone_errno == ENOMEM ||
                      clone_errno == ENOSPC || clone_errno == EDQUOT;
  if (!hard_failure && c.job.x->reflink_mode == REFLINK_AUTO) {
    clone_status = transfer_state::refused;
    return outcome::create;  // copy the data instead
  }
  report_formatted_error(0, clone_errno, _("failed to clone %s from %s"),
                         quote_file_name_n(0, c.job.dst_name),
                         quote_file_name_n(1, c.job.src_name));
  if (c.job.x->reflink_mode == REFLINK_ALWAYS && c.created && c.into == nullptr &&
      (!hard_failure || lseek(c.dst_fd, 0, SEEK_END) == 0))
    remove_created_destination(c);
  if (!hard_failure) clone_status = transfer_state::refused;
  return outcome::failed;
}

bool fetch_destination_status(regular_copy& c) {
  if (fstat(c.dst_fd, &c.dst_open_status) != 0) {
    report_file_error(_("cannot fstat %s"), c.job.dst_name, errno);
    return false;
  }
  c.have_dst_status = true;
  return true;
}

// The destination's status, and the extra bits where the existing file
// lacks them.
bool examine_destination(regular_copy& c) {
  if (!fetch_destination_status(c)) return false;
  mode_t missing = c.extra_permissions & ~c.dst_open_status.st_mode;
  if (missing != 0) {
    if (fchmod(c.dst_fd, (c.dst_open_status.st_mode & 07777) | c.extra_permissions) == 0)
      c.extra_added |= missing;
    else
      c.extra_added = 0;
  }
  return true;
}

// The data (unless only attributes are copied): a clone where the file
// system shares data, else moved byte by byte.
bool fill_with_data(regular_copy& c, char** buffer) {
  const copy_options* x = c.job.x;
  bool data_in_place = !x->copy_data;
  if (!data_in_place && x->reflink_mode != REFLINK_NEVER) {
    outcome cloned = clone_data(c);
    if (cloned == outcome::failed) return false;
    data_in_place = cloned == outcome::go_on;
  }
  if (!data_in_place)
    return examine_destination(c) && copy_file_contents(c.files(), x, buffer);
  // The attributes need the status only for these.
  if (x->copy_ownership || c.extra_added != 0 || c.into != nullptr)
    return fetch_destination_status(c);
  return true;
}

// Data, then attributes.
bool fill_destination(regular_copy& c, char** buffer) {
  if (!fill_with_data(c, buffer)) return false;
  if (c.into != nullptr) {
    c.into->dev = c.dst_open_status.st_dev;
    c.into->ino = c.dst_open_status.st_ino;
  }
  // A file still without its destination's name is worked on only through
  // its descriptor.
  return apply_attributes_fd(c.job, c.files(), c.extra_added, c.into == nullptr);
}

// A failed close can be the first sign of lost data.
bool close_files(regular_copy& c) {
  bool ok = true;
  if (c.dst_fd >= 0 && close(c.dst_fd) != 0) {
    report_file_error(_("failed to close %s"), c.job.dst_name, errno);
    ok = false;
  }
  if (close(c.src_fd) != 0) {
    report_file_error(_("failed to close %s"), c.job.src_name, errno);
    ok = false;
  }
  return ok;
}

// Opens the existing destination, or creates it: in place, or as the
// unnamed new file of INTO.
bool open_destination(regular_copy& c) {
  copy_job& job = c.job;
  outcome opened = job.new_dst || c.into != nullptr ? outcome::create
                                                    : open_existing_destination(c);
  if (opened != outcome::create) return opened != outcome::failed;
  if (c.into != nullptr) {
    if (!create_new_file(*c.into, c.creation_mode(), &c.src_open_status)) return false;
    c.dst_fd = c.into->fd;
    c.created = true;
    c.extra_added = c.extra_permissions & ~c.dst_mode_bits();
  } else if (!create_destination(c, !job.new_dst)) {
    return false;
  }
  job.new_dst = true;
  return true;
}

}  // namespace

bool copy_regular_file(copy_job& job, new_file* into) {
  const copy_options* x = job.x;
  regular_copy c(job, into);
  c.extra_permissions = x->copy_xattrs && !x->can_act_as_owner ? S_IWUSR : 0;
  reset_transfer_states(x);

  if (!open_source(c)) return false;
  bool ok = source_is_the_examined_file(c) && open_destination(c);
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
