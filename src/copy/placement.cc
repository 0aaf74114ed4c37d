#include "placement.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "backup_name.h"
#include "copy_job.h"
#include "diagnostics.h"
#include "fd_safety.h"
#include "file_set.h"
#include "gettext.h"
#include "memory.h"
#include "quote.h"
#include "rename_at.h"
#include "reports.h"
#include "temp_name.h"
#include "terminating_signals.h"

pending_work interrupted_work;
void (*arm_interrupt_cleanup)() = nullptr;

namespace {

// The signals whose handler undoes interrupted_work; blocked while a step
// changes what that work is.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set = terminating_signals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

void copy_name(char* buffer, const char* name) {
  size_t length = strlen(name);
  memcpy(buffer, name, length + 1);
}

// Tells the signal handler what to undo. Names too long for the record are
// not registered: such a run leaves its temporary name behind when killed.
void set_pending(pending_kind kind, const new_file& f) {
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
  if (kind == pending_kind::none) return;
  if (strlen(f.temp) >= sizeof interrupted_work.name ||
      strlen(f.dst_relname) >= sizeof interrupted_work.dest)
    return;
  if (arm_interrupt_cleanup != nullptr) arm_interrupt_cleanup();
  interrupted_work.dir_fd = f.dir_fd;
  copy_name(interrupted_work.name, f.temp);
  copy_name(interrupted_work.dest, f.dst_relname);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  interrupted_work.kind = static_cast<sig_atomic_t>(kind);
}

// A new destination that was never finished: its name goes.
void set_pending_removal_of_destination(const new_file& f) {
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
  if (strlen(f.dst_relname) >= sizeof interrupted_work.name) return;
  if (arm_interrupt_cleanup != nullptr) arm_interrupt_cleanup();
  interrupted_work.dir_fd = f.dir_fd;
  copy_name(interrupted_work.name, f.dst_relname);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::remove_name);
}

void clear_pending() {
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
}

// The full name of NAME (relative to the destination's directory
// descriptor), for messages. Release with free.
char* full_name_of(const new_file& f, const char* name) {
  return name_beside(f.dst_name, f.dst_relname, name);
}

void report_temp(const new_file& f, const char* format, int errnum) {
  char* full = full_name_of(f, f.temp);
  report_file_error(format, full, errnum);
  free(full);
}

// A file system that cannot make unnamed files says so with one of these.
bool unnamed_refused(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

// Opens the destination's directory (FLAGS and MODE as for openat) by the
// directory part of the temporary name, which the destination shares.
int open_destination_dir(new_file& f, int flags, mode_t mode) {
  size_t dir_length = strlen(f.temp) - strlen("TyXXXXXX");
  char saved = f.temp[dir_length];
  f.temp[dir_length] = '\0';
  const char* dir = dir_length > 0 ? f.temp : ".";
  int fd = open_at_above_stdio(f.dir_fd, dir, flags, mode);
  int err = errno;
  f.temp[dir_length] = saved;
  errno = err;
  return fd;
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
    set_pending(pending_kind::remove_name, f);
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

// Removing the old file first is the last resort for a copy that has no
// room beside it; a backup keeps the old file, so it never goes first.
bool may_remove_first(const new_file& f) {
  return f.replaces && f.backup == no_backups && !S_ISDIR(f.old_status.st_mode);
}

// What the last look at a destination's file system found free, less what
// this process has written there since: a file system with room to spare
// is not asked again for every file.
struct room_estimate {
  bool known;
  dev_t dev;
  unsigned long long free_bytes;
};
room_estimate room;
constexpr unsigned long long room_to_spare = 256ull << 20;

// Room for the file system's own blocks of a new file of SIZE bytes.
unsigned long long room_needed(off_t size, unsigned long long block) {
  unsigned long long need = static_cast<unsigned long long>(size);
  return need + need / 64 + 16 * block;
}

// What a copy of the file will allocate: holes stay holes, so its blocks
// (never more than its length) rather than its length.
off_t allocated_size(const struct stat& st) {
  off_t blocks = st.st_blocks * 512;
  return blocks < st.st_size ? blocks : st.st_size;
}

// Whether the copy of SIZE bytes cannot fit beside the old file but can
// once it is gone (a file with other links frees nothing).
bool room_only_without_old(const new_file& f, off_t size) {
  if (room.known && room.dev == f.old_status.st_dev &&
      room.free_bytes >= room_needed(size, 4096) + room_to_spare) {
    room.free_bytes -= room_needed(size, 4096);
    return false;
  }
  struct statvfs vfs;
  if (fstatvfs(f.fd, &vfs) != 0) return false;
  unsigned long long block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  unsigned long long free_blocks = f.x->can_chown_any ? vfs.f_bfree : vfs.f_bavail;
  unsigned long long free_bytes = free_blocks * block;
  unsigned long long need = room_needed(size, block);
  room = {true, f.old_status.st_dev, need <= free_bytes ? free_bytes - need : 0};
  if (need <= free_bytes) return false;
  unsigned long long old_bytes =
      f.old_status.st_nlink == 1 ? static_cast<unsigned long long>(f.old_status.st_blocks) * 512
                                 : 0;
  return need <= free_bytes + old_bytes;
}

bool remove_old_first(new_file& f) {
  struct stat now;
  if (fstatat(f.dir_fd, f.dst_relname, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      report_file_error(_("cannot remove %s"), f.dst_name, errno);
      return false;
    }
  } else if (!same_identity(now, f.old_status)) {
    return true;  // not the file looked at: it stays, and the copy may still fit
  } else if (unlinkat(f.dir_fd, f.dst_relname, 0) != 0 && errno != ENOENT) {
    report_file_error(_("cannot remove %s"), f.dst_name, errno);
    return false;
  }
  f.replaces = false;
  f.removed_first = true;
  return true;
}

bool refused_by_directory(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

// An old file the directory does not let go of: what its backup or its
// removal would have said.
void report_letting_go(const new_file& f, int errnum) {
  report_file_error(f.backup != no_backups ? _("cannot backup %s") : _("cannot remove %s"), f.dst_name,
              errnum);
}

void report_create_failure(const new_file& f, int errnum) {
  if (f.replaces && refused_by_directory(errnum))
    report_letting_go(f, errnum);
  else
    report_file_error(_("cannot create regular file %s"), f.dst_name, errnum);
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

int try_link_new(char* name, void* arg) { return link_unnamed(*static_cast<new_file*>(arg), name); }

// The file gets its temporary name, and its descriptor is closed (a close
// that fails can be the first sign of lost data).
bool name_new_file(new_file& f) {
  if (!f.named) {
    memcpy(f.temp + strlen(f.temp) - 6, "XXXXXX", 6);
    signals_blocked blocked;
    if (temp_name_try6(f.temp, 0, &f, try_link_new) != 0) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      return false;
    }
    f.named = true;
    set_pending(pending_kind::remove_name, f);
  }
  return close_new_file(f);
}

enum class direct_result { placed, taken, failed };

// Where nothing stood at the destination, the unnamed file is linked
// straight under its name: a link never replaces anything, and the name
// shows the complete file from its first moment.
direct_result link_in_place(new_file& f) {
  if (link_unnamed(f, f.dst_relname) == 0) {
    if (close_new_file(f)) return direct_result::placed;
    // A failed run leaves nothing under a name that was free.
    unlinkat(f.dir_fd, f.dst_relname, 0);
    return direct_result::failed;
  }
  if (errno == EEXIST) return direct_result::taken;
  // A name with a trailing slash can only be a directory's.
  size_t length = strlen(f.dst_relname);
  int err = length > 0 && f.dst_relname[length - 1] == '/' ? ENOTDIR : errno;
  report_file_error(_("cannot create regular file %s"), f.dst_name, err);
  return direct_result::failed;
}

void show_debug_line(new_file& f) {
  if (!f.debug_line_due) return;
  f.debug_line_due = false;
  report_transfer_states();
}

void announce(new_file& f, bool removed) {
  if (f.x->verbose_output) {
    if (removed) report_removed(f.dst_name);
    report_copy_line(f.src_name, f.dst_name, f.backup_name);
  }
  show_debug_line(f);
}

void record_made(const new_file& f) {
  if (!f.command_line_arg || f.x->made_destinations == nullptr) return;
  struct stat made = {};
  made.st_dev = f.dev;
  made.st_ino = f.ino;
  made.st_mode = S_IFREG;
  file_set_add(f.x->made_destinations, f.dst_relname, &made);
}

bool exchange_unsupported(int errnum) {
  return errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP;
}

// A rename over the destination refused: in terms of the old file where
// the directory does not let it go, else as the reason given.
void report_replace_failure(const new_file& f, int errnum) {
  if (refused_by_directory(errnum))
    report_letting_go(f, errnum);
  else
    report_file_error(_("cannot overwrite %s"), f.dst_name, errnum);
}

enum class swap_result { swapped, placed, failed, unsupported };

// The new file (at temp) and what stands at the destination change places;
// where nothing stands there, the new file just moves in. Signals are
// blocked so that the handler sees either state whole.
swap_result swap_in(new_file& f) {
  for (int attempt = 0; attempt < 100; attempt++) {
    signals_blocked blocked;
    if (renameat2(f.dir_fd, f.temp, f.dir_fd, f.dst_relname, RENAME_EXCHANGE) == 0) {
      f.named = false;
      f.parked_old = true;
      set_pending(pending_kind::put_back, f);
      return swap_result::swapped;
    }
    int err = errno;
    if (exchange_unsupported(err)) return swap_result::unsupported;
    if (err != ENOENT) {
      report_replace_failure(f, err);
      return swap_result::failed;
    }
    if (rename_at_with_flags(f.dir_fd, f.temp, f.dir_fd, f.dst_relname, RENAME_NOREPLACE) == 0) {
      f.named = false;
      clear_pending();
      return swap_result::placed;
    }
    if (errno != EEXIST) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      return swap_result::failed;
    }
  }
  report_replace_failure(f, EBUSY);
  return swap_result::failed;
}

// Where renames cannot exchange, the new file only ever moves in without
// replacing anything, so that nothing another run put at the name is lost.
bool move_in(new_file& f) {
  return rename_at_with_flags(f.dir_fd, f.temp, f.dir_fd, f.dst_relname, RENAME_NOREPLACE) == 0;
}

// F.temp becomes NAME: the name the old file waits under.
void park_old_at(new_file& f, const char* name) {
  size_t length = strlen(name);
  if (f.temp != f.temp_buffer) free(f.temp);
  f.temp = length < sizeof f.temp_buffer ? f.temp_buffer
                                         : static_cast<char*>(alloc_or_die(length + 1));
  memcpy(f.temp, name, length + 1);
  f.named = false;
  f.parked_old = true;
  set_pending(pending_kind::put_back, f);
}

// With a backup asked for: what stands at the destination goes straight to
// its backup name, and the new file moves in; whatever another run puts
// there in between is backed up in turn. The last backup made is the one
// the new file follows.
swap_result back_up_and_move_in(new_file& f) {
  char* last = nullptr;
  signals_blocked blocked;
  for (int attempt = 0; attempt < 100; attempt++) {
    char* relative = rename_to_backup(f.dir_fd, f.dst_relname, f.backup);
    if (relative == nullptr && errno != ENOENT) {
      report_file_error(_("cannot backup %s"), f.dst_name, errno);
      return swap_result::failed;
    }
    if (relative != nullptr) {
      free(last);
      last = relative;
    }
    if (move_in(f)) {
      if (last == nullptr) {
        f.named = false;
        clear_pending();
        return swap_result::placed;
      }
      park_old_at(f, last);
      f.parked_as_backup = true;
      free(last);
      return swap_result::swapped;
    }
    if (errno != EEXIST) break;
  }
  int err = errno == EEXIST ? EBUSY : errno;
  report_replace_failure(f, err);
  // What the new file was to follow comes back.
  if (last != nullptr &&
      rename_at_with_flags(f.dir_fd, last, f.dir_fd, f.dst_relname, RENAME_NOREPLACE) != 0)
    report_file_error(_("cannot un-backup %s"), f.dst_name, errno);
  free(last);
  return swap_result::failed;
}

// Without a backup: the old file moves to a random name of its own, then
// the new one moves in; the old file comes back if that fails. Something
// another run put there in between is replaced, as a file found there
// would have been.
struct aside_args {
  new_file* f;
};

int try_move_aside(char* name, void* arg) {
  new_file* f = static_cast<aside_args*>(arg)->f;
  return rename_at_with_flags(f->dir_fd, f->dst_relname, f->dir_fd, name, RENAME_NOREPLACE);
}

swap_result swap_in_by_renames(new_file& f) {
  if (f.backup != no_backups) return back_up_and_move_in(f);
  char buffer[sibling_template_buffer_size];
  char* aside = sibling_template(f.dst_relname, buffer);
  if (aside == nullptr) die_out_of_memory();
  aside_args args = {&f};
  swap_result result = swap_result::failed;
  signals_blocked blocked;
  if (temp_name_try6(aside, 0, &args, try_move_aside) != 0) {
    if (errno == ENOENT && move_in(f)) {
      f.named = false;
      clear_pending();
      result = swap_result::placed;
    } else {
      report_replace_failure(f, errno);
    }
  } else if (!move_in(f) &&
             (errno != EEXIST || renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname) != 0)) {
    int err = errno;
    report_replace_failure(f, err);
    if (rename_at_with_flags(f.dir_fd, aside, f.dir_fd, f.dst_relname, RENAME_NOREPLACE) != 0) {
      // The old file is not lost: the message says where it is.
      char* full = full_name_of(f, aside);
      report_formatted_error(0, errno, _("cannot move %s to %s"), quote_file_name_n(0, full),
                             quote_file_name_n(1, f.dst_name));
      free(full);
    }
  } else {
    park_old_at(f, aside);
    result = swap_result::swapped;
  }
  if (aside != buffer) free(aside);
  return result;
}

// Where renames cannot exchange, the runs of this program that put files
// in one directory take turns (an advisory lock on the directory), so that
// no other run's file arrives between the two steps of swap_in_by_link and
// is replaced unseen. Best effort: a directory that cannot be opened for
// reading or locked is worked in without turns.
class directory_turn {
 public:
  explicit directory_turn(new_file& f)
      : fd_(open_destination_dir(f, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~directory_turn() {
    if (fd_ >= 0) close(fd_);
  }
  directory_turn(const directory_turn&) = delete;
  directory_turn& operator=(const directory_turn&) = delete;

 private:
  int fd_;
};

int try_link_aside(char* name, void* arg) {
  new_file* f = static_cast<aside_args*>(arg)->f;
  return linkat(f->dir_fd, f->dst_relname, f->dir_fd, name, 0);
}

// Where renames cannot exchange: what stands at the destination gets a
// second, random name beside it, and the new file is renamed over the
// destination. The old file then waits under that name, as after an
// exchange, and the destination's name never stands empty. Unsupported
// where the old file cannot be linked (a directory, a file system without
// hard links): the renames then do it.
swap_result swap_in_by_link(new_file& f) {
  char buffer[sibling_template_buffer_size];
  char* aside = sibling_template(f.dst_relname, buffer);
  if (aside == nullptr) die_out_of_memory();
  aside_args args = {&f};
  swap_result result = swap_result::unsupported;
  for (int attempt = 0; attempt < 100; attempt++) {
    signals_blocked blocked;
    memcpy(aside + strlen(aside) - 6, "XXXXXX", 6);
    if (temp_name_try6(aside, 0, &args, try_link_aside) == 0) {
      if (renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname) != 0) {
        report_replace_failure(f, errno);
        unlinkat(f.dir_fd, aside, 0);
        result = swap_result::failed;
      } else {
        park_old_at(f, aside);
        result = swap_result::swapped;
      }
      break;
    }
    // Nothing stands there (any more): the new file just moves in.
    if (errno != ENOENT) break;
    if (move_in(f)) {
      f.named = false;
      clear_pending();
      result = swap_result::placed;
      break;
    }
    if (errno != EEXIST) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      result = swap_result::failed;
      break;
    }
  }
  if (aside != buffer) free(aside);
  return result;
}

swap_result park(new_file& f) {
  swap_result r = swap_in(f);
  if (r != swap_result::unsupported) return r;
  directory_turn turn(f);
  r = swap_in_by_link(f);
  return r == swap_result::unsupported ? swap_in_by_renames(f) : r;
}

// The parked old file to its backup name, or gone.
bool settle(new_file& f) {
  bool removed = false;
  if (!f.parked_old) clear_pending();
  if (f.parked_old && f.parked_as_backup) {
    // Already under its backup name.
    clear_pending();
    f.parked_old = false;
    f.parked_as_backup = false;
    f.backup_name = full_name_of(f, f.temp);
  } else if (f.parked_old && f.backup != no_backups) {
    signals_blocked blocked;
    char* relative = rename_to_backup_from(f.dir_fd, f.dst_relname, f.temp, f.backup);
    if (relative == nullptr) {
      report_file_error(_("cannot backup %s"), f.dst_name, errno);
      return false;
    }
    clear_pending();
    f.parked_old = false;
    f.backup_name = full_name_of(f, relative);
    free(relative);
  } else if (f.parked_old) {
    signals_blocked blocked;
    if (unlinkat(f.dir_fd, f.temp, 0) != 0 && errno != ENOENT) {
      report_temp(f, _("cannot remove %s"), errno);
      return false;
    }
    clear_pending();
    f.parked_old = false;
    removed = true;
  }
  announce(f, removed || f.removed_first);
  return true;
}

}  // namespace

void discard_new_file(new_file& f) {
  show_debug_line(f);
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  if (f.named && unlinkat(f.dir_fd, f.temp, 0) != 0 && errno != ENOENT)
    report_temp(f, _("cannot remove %s"), errno);
  f.named = false;
  clear_pending();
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

bool place_new_file(new_file& f) {
  if (!f.replaces && !f.named) {
    direct_result d = link_in_place(f);
    if (d == direct_result::failed) return false;
    if (d == direct_result::placed) {
      announce(f, f.removed_first);
      record_made(f);
      return true;
    }
  }
  if (!name_new_file(f)) return false;
  if (f.backup != no_backups) {
    swap_result r = park(f);
    if (r == swap_result::failed) return false;
    if (r == swap_result::swapped && !settle(f)) {
      restore_parked(f, true);
      return false;
    }
    if (r == swap_result::placed) announce(f, false);
  } else if (f.replaces) {
    if (renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname) != 0) {
      report_replace_failure(f, errno);
      return false;
    }
    f.named = false;
    clear_pending();
    announce(f, true);
  } else {
    int r = rename_at_with_flags(f.dir_fd, f.temp, f.dir_fd, f.dst_relname, RENAME_NOREPLACE);
    // Another process made the name meanwhile; without backups the new
    // file replaces it, as it would have replaced a file found there.
    if (r != 0 && errno == EEXIST) r = renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname);
    if (r != 0) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      return false;
    }
    f.named = false;
    clear_pending();
    announce(f, f.removed_first);
  }
  record_made(f);
  return true;
}

bool park_new_file(new_file& f) {
  if (!name_new_file(f)) return false;
  swap_result r;
  {
    signals_blocked blocked;
    r = park(f);
    if (r == swap_result::placed) set_pending_removal_of_destination(f);
  }
  return r != swap_result::failed;
}

bool settle_parked(new_file& f) {
  if (!settle(f)) return false;
  record_made(f);
  return true;
}

bool restore_parked(new_file& f, bool report) {
  if (!f.parked_old) return false;
  signals_blocked blocked;
  if (renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname) != 0) {
    if (report) {
      report_file_error(_("cannot un-backup %s"), f.dst_name, errno);
      report_parked_old(f);
    }
    return false;
  }
  f.parked_old = false;
  clear_pending();
  return true;
}

void report_parked_old(const new_file& f) {
  if (f.parked_old) report_temp(f, _("the old file is kept as %s"), 0);
}

void undo_interrupted_work() {
  switch (static_cast<pending_kind>(interrupted_work.kind)) {
    // An empty directory the strip program made at the destination's name
    // gives way too.
    case pending_kind::remove_name:
      if (unlinkat(interrupted_work.dir_fd, interrupted_work.name, 0) != 0 && errno == EISDIR)
        unlinkat(interrupted_work.dir_fd, interrupted_work.name, AT_REMOVEDIR);
      break;
    case pending_kind::put_back:
      if (renameat(interrupted_work.dir_fd, interrupted_work.name, interrupted_work.dir_fd,
                   interrupted_work.dest) != 0 &&
          errno == EISDIR &&
          unlinkat(interrupted_work.dir_fd, interrupted_work.dest, AT_REMOVEDIR) == 0)
        renameat(interrupted_work.dir_fd, interrupted_work.name, interrupted_work.dir_fd,
                 interrupted_work.dest);
      break;
    case pending_kind::none:
      break;
  }
  interrupted_work.kind = static_cast<sig_atomic_t>(pending_kind::none);
}
