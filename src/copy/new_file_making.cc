// Making the new file: unnamed where the file system allows, else under a
// random name beside the destination; its temporary name once complete;
// and its removal when it never gets the destination's name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "diagnostics.h"
#include "fd_safety.h"
#include "gettext.h"
#include "memory.h"
#include "placement.h"
#include "placement_steps.h"
#include "room_for_copy.h"
#include "temp_name.h"

namespace {

// A file system that cannot make unnamed files says so with one of these.
bool unnamed_refused(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

int open_unnamed(new_file& f, mode_t mode) {
  return open_destination_dir(f, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

struct create_try_args {
  new_file* f;
  mode_t mode;
};

int try_create_beside(char* name, void* arg) {
  create_try_args* a = static_cast<create_try_args*>(arg);
  return open_at_above_stdio(a->f->dir_fd, name,
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, a->mode);
}

// The handler learns of the name in the same moment the file gets it.
int open_beside(new_file& f, mode_t mode) {
  create_try_args args = {&f, mode};
  signals_blocked blocked;
  int fd = temp_name_try6(f.temp, 0, &args, try_create_beside);
  if (fd >= 0) {
    f.named = true;
    record_temp_name(f);
  }
  return fd;
}

// An unnamed file gets its name through its /proc entry (or by descriptor,
// which needs privilege); without either it could never get one.
bool unnamed_files_can_be_named() {
  static int usable = -1;
  if (usable < 0) usable = geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
  return usable != 0;
}

int open_new(new_file& f, mode_t mode) {
  // A fresh template: an earlier attempt may have filled in the X's.
  memcpy(f.temp + strlen(f.temp) - 6, "XXXXXX", 6);
  if (!unnamed_files_can_be_named()) return open_beside(f, mode);
  int fd = open_unnamed(f, mode);
  if (fd < 0 && unnamed_refused(errno)) fd = open_beside(f, mode);
  return fd;
}

void report_create_failure(const new_file& f, int errnum) {
  if (f.replaces && refused_by_directory(errnum))
    report_letting_go(f, errnum);
  else
    report_file_error(_("cannot create regular file %s"), f.dst_name, errnum);
}

// What a copy of the file will allocate: holes stay holes, so its blocks
// (never more than its length) rather than its length.
off_t allocated_size(const struct stat& st) {
  off_t blocks = st.st_blocks * 512;
  return blocks < st.st_size ? blocks : st.st_size;
}

bool close_new_file(new_file& f) {
  int fd = f.fd;
  f.fd = -1;
  if (close(fd) != 0) {
    report_file_error(_("failed to close %s"), f.dst_name, errno);
    return false;
  }
  return true;
}

}  // namespace

// Links the unnamed file as NAME: by descriptor where this process may
// (it needs privilege, and spares the walk through /proc), else through its
// /proc entry. Once refused, the descriptor form is not tried again.
int link_unnamed(const new_file& f, const char* name) {
  static bool by_descriptor = true;
  int descriptor_errno = 0;
  if (by_descriptor) {
    if (linkat(f.fd, "", f.dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    descriptor_errno = errno;
  }
  char proc_name[64];
  snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", f.fd);
  int r = linkat(AT_FDCWD, proc_name, f.dir_fd, name, AT_SYMLINK_FOLLOW);
  if (r == 0 && descriptor_errno == ENOENT) by_descriptor = false;
  // Where /proc is missing, the descriptor form's reason is the one to show.
  if (r != 0 && errno == ENOENT && descriptor_errno != 0 && descriptor_errno != ENOENT)
    errno = descriptor_errno;
  return r;
}

namespace {

int try_link_new(char* name, void* arg) { return link_unnamed(*static_cast<new_file*>(arg), name); }

}  // namespace

bool name_new_file(new_file& f) {
  if (!f.named) {
    memcpy(f.temp + strlen(f.temp) - 6, "XXXXXX", 6);
    signals_blocked blocked;
    if (temp_name_try6(f.temp, 0, &f, try_link_new) != 0) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      return false;
    }
    f.named = true;
    record_temp_name(f);
  }
  return close_new_file(f);
}

void discard_new_file(new_file& f) {
  show_debug_line(f);
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (f.named && unlinkat(f.dir_fd, f.temp, 0) != 0 && errno != ENOENT)
    report_temp(f, _("cannot remove %s"), errno);
  f.named = false;
  clear_record();
  // Its lock goes with it: the file is finished, or no longer this run's.
  if (f.kept_fd >= 0) close(f.kept_fd);
  f.kept_fd = -1;
  if (f.temp != nullptr && f.temp != f.temp_buffer) free(f.temp);
  f.temp = nullptr;
  free(f.backup_name);
  f.backup_name = nullptr;
}

bool create_new_file(new_file& f, mode_t mode, const struct stat* src_status) {
  if (f.temp == nullptr) {
    f.temp = sibling_template(f.dst_relname, f.temp_buffer);
    if (f.temp == nullptr) die_out_of_memory();
  }
  f.fd = open_new(f, mode);
  if (f.fd < 0) {
    int err = errno;
    // No inode or quota left for a second file.
    if ((err == ENOSPC || err == EDQUOT) && may_remove_first(f)) {
      if (!remove_old_first(f)) return false;
      if (f.removed_first) f.fd = open_new(f, mode);
      err = errno;
    }
    if (f.fd < 0) {
      report_create_failure(f, err);
      return false;
    }
  }
  if (may_remove_first(f) && S_ISREG(src_status->st_mode) &&
      room_only_without_old(f, allocated_size(*src_status)) && !remove_old_first(f)) {
    discard_new_file(f);
    return false;
  }
  return true;
}
