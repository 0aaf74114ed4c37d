// The old file parked beside the destination while the new one is worked
// on under the destination's name (the strip program needs the name): it
// is settled once the new file is finished, or takes the name back.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include "backup_name.h"
#include "directory_turn.h"
#include "fd_safety.h"
#include "gettext.h"
#include "diagnostics.h"
#include "own_entries.h"
#include "placement.h"
#include "placement_roads.h"
#include "placement_steps.h"

namespace {

// Whether NAME is FILE's simple backup name (which a later one replaces).
bool is_simple_backup_name(const char* file, const char* name) {
  size_t length = strlen(file);
  return strncmp(file, name, length) == 0 && strcmp(name + length, backup_suffix_in_force()) == 0;
}

}  // namespace

bool park_new_file(new_file& f) {
  // A second descriptor of the same open file keeps the file and its lock
  // once the first is closed.
  f.kept_fd = dup_cloexec_above(f.fd, 3);
  if (f.kept_fd >= 0) flock(f.kept_fd, LOCK_EX | LOCK_NB);
  if (!name_new_file(f)) return false;
  // Where the handler sends the old file should another run's file stand at
  // the name; it can work out no name of its own.
  char* backup = nullptr;
  if (f.backup != no_backups) backup = backup_name_or_die(f.dir_fd, f.dst_relname, f.backup);
  bool numbered = backup != nullptr && !is_simple_backup_name(f.dst_relname, backup);
  swap_result r;
  {
    signals_blocked held;
    r = park(f, held, {backup, numbered});
    if (r == swap_result::placed) record_new_destination(f);
  }
  free(backup);
  return r != swap_result::failed;
}

bool settle_parked(new_file& f) {
  signals_blocked held;
  return settle(f);
}

bool undo_parked(new_file& f, bool& removal) {
  removal = false;
  const own_file mine = {f.dev, f.ino, f.kept_fd};
  // Runs that cannot exchange take turns here too: another run's link and
  // rename must not have this undo between them.
  std::optional<directory_turn> turn;
  if (f.no_exchange) turn.emplace(f);
  signals_blocked held;
  if (!f.parked_old) {
    // A destination that was new goes, when it is still this run's.
    if (remove_if_own(f.dir_fd, f.dst_relname, mine) != 0) {
      removal = true;
      return false;
    }
    clear_record();
    return true;
  }
  switch (put_back_old(f.dir_fd, f.temp, f.dst_relname, mine)) {
    case put_back_result::done:
      f.parked_old = false;
      f.parked_as_backup = false;
      clear_record();
      return true;
    case put_back_result::foreign: {
      // Another run's file stays at the name; the old file goes where this
      // run's backup choice puts it, as that file would have sent it.
      bool removed;
      if (f.parked_as_backup) {
        f.parked_old = false;
        f.parked_as_backup = false;
        clear_record();
      } else if (!let_parked_old_go(f, removed)) {
        report_parked_old(f);
      }
      return true;
    }
    case put_back_result::cannot_remove:
      removal = true;
      return false;
    case put_back_result::cannot_rename:
      return false;
  }
  return false;
}

bool restore_parked(new_file& f, bool report) {
  if (!f.parked_old) return false;
  bool removal;
  if (undo_parked(f, removal)) return true;
  if (report) {
    report_file_error(removal ? _("cannot unlink %s") : _("cannot un-backup %s"), f.dst_name, errno);
    report_parked_old(f);
  }
  return false;
}

void report_parked_old(const new_file& f) {
  if (f.parked_old) report_temp(f, _("the old file is kept as %s"), 0);
}
