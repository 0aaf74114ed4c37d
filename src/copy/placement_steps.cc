/*
 * Finishes a placement once the new file has its name: an old file parked at f.temp goes to its
 * backup name or is removed, the interrupt record is cleared, and the verbose lines and the made
 * destination follow. settle drives this and leaves the move to let_parked_old_go unless the file
 * already bears its backup name. A refused move leaves f.parked_old set and the record standing,
 * so the caller can still put the old file back.
 */
#include "placement_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "backup_name.h"
#include "copy_job.h"
#include "diagnostics.h"
#include "fd_safety.h"
#include "file_set.h"
#include "gettext.h"
#include "own_entries.h"
#include "reports.h"
#include "terminating_signals.h"

void signals_blocked::hold() {
  // A second hold would save the already blocked mask, and release would then leave the signals
  // blocked.
  if (held_) return;
  sigset_t set = terminating_signals();
  sigprocmask(SIG_BLOCK, &set, &saved_);
  held_ = true;
}

void signals_blocked::release() {
  if (!held_) return;
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
  held_ = false;
}

char* full_name_of(const new_file& f, const char* name) {
  return name_beside(f.dst_name, f.dst_relname, name);
}

void report_temp(const new_file& f, const char* format, int errnum) {
  char* full = full_name_of(f, f.temp);
  report_file_error(format, full, errnum);
  free(full);
}

bool refused_by_directory(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

void report_letting_go(const new_file& f, int errnum) {
  report_file_error(f.backup != no_backups ? _("cannot backup %s") : _("cannot remove %s"),
                    f.dst_name, errnum);
}

void report_replace_failure(const new_file& f, int errnum) {
  // EROFS, for one, reads as a failed backup or removal, ENOSPC as a failed overwrite.
  if (refused_by_directory(errnum))
    report_letting_go(f, errnum);
  else
    report_file_error(_("cannot overwrite %s"), f.dst_name, errnum);
}

int open_destination_dir(new_file& f, int flags, mode_t mode) {
  // Needs f.temp to end in Ty and six characters: sub/TyAb12Cd gives 12 - 8 = 4 and opens sub/, a
  // bare name gives 0 and opens the dot.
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
  // Identity comes from f, not from a look-up by name, which could find another run's file by now.
  made.st_dev = f.dev;
  made.st_ino = f.ino;
  made.st_mode = S_IFREG;
  file_set_add(f.x->made_destinations, f.dst_relname, &made);
}

bool let_parked_old_go(new_file& f, bool& removed) {
  removed = false;
  if (f.backup != no_backups) {
    char* relative = rename_to_backup_from(f.dir_fd, f.dst_relname, f.temp, f.backup);
    if (relative == nullptr) {
      report_file_error(_("cannot backup %s"), f.dst_name, errno);
      return false;
    }
    // A backup name that already named the old file: the rename did
    // nothing, and the temporary name is one more name of the backup. Only
    // a file with other links can be in that state.
    if (f.old_status.st_nlink > 1) unlinkat(f.dir_fd, f.temp, 0);
    free(f.backup_name);
    f.backup_name = full_name_of(f, relative);
    free(relative);
  } else {
    // The parked file may be one another run is still finishing.
    taken_over marked = mark_if_unfinished(f.dir_fd, f.temp);
    int r = unlinkat(f.dir_fd, f.temp, 0);
    end_mark(marked, r == 0);
    // A parked name that is already gone counts as removed.
    if (r != 0 && errno != ENOENT) {
      report_temp(f, _("cannot remove %s"), errno);
      return false;
    }
    removed = true;
  }
  // Cleared only after the old file has left f.temp; until then an interruption must still find it
  // recorded.
  clear_record();
  f.parked_old = false;
  f.parked_as_backup = false;
  return true;
}

bool settle(new_file& f) {
  bool removed = false;
  if (f.parked_old && f.parked_as_backup) {
    // Already under its backup name.
    clear_record();
    f.parked_old = false;
    f.parked_as_backup = false;
    // Set before announce, which prints it.
    f.backup_name = full_name_of(f, f.temp);
  } else if (f.parked_old) {
    if (!let_parked_old_go(f, removed)) return false;
  } else {
    clear_record();
  }
  announce(f, removed || f.removed_first);
  record_made(f);
  return true;
}
