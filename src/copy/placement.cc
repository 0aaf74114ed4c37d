#include "placement.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "diagnostics.h"
#include "gettext.h"
#include "own_entries.h"
#include "placement_roads.h"
#include "placement_steps.h"
#include "rename_at.h"

namespace {

enum class direct_result { placed, taken, failed };

// Where nothing stood at the destination, the unnamed file is linked
// straight under its name: a link never replaces anything, and the name
// shows the complete file from its first moment.
direct_result link_in_place(new_file& f) {
  if (give_name_by_link(f) == 0) {
    if (close(f.fd) == 0) {
      f.fd = -1;
      return direct_result::placed;
    }
    f.fd = -1;
    report_file_error(_("failed to close %s"), f.dst_name, errno);
    // A failed run leaves nothing under a name that was free, but takes it
    // back only from its own file: another run's may stand there by now.
    remove_if_own(f.dir_fd, f.dst_relname, {f.dev, f.ino, -1});
    return direct_result::failed;
  }
  if (errno == EEXIST) return direct_result::taken;
  // A name with a trailing slash can only be a directory's.
  size_t length = strlen(f.dst_relname);
  int err = length > 0 && f.dst_relname[length - 1] == '/' ? ENOTDIR : errno;
  report_file_error(_("cannot create regular file %s"), f.dst_name, err);
  return direct_result::failed;
}

// With a backup: the new file takes the name and the old one goes on to
// its backup name, with the handler's signals held throughout but for a
// turn; a backup that cannot be made gives the old file the name back.
bool place_with_backup(new_file& f) {
  signals_blocked held;
  swap_result r = park(f, held, {nullptr, false});
  if (r == swap_result::failed) return false;
  if (r == swap_result::placed) {
    announce(f, false);
    record_made(f);
    return true;
  }
  if (settle(f)) return true;
  held.release();
  bool removal;
  if (!undo_parked(f, removal)) {
    report_file_error(_("cannot un-backup %s"), f.dst_name, errno);
    report_parked_old(f);
  }
  return false;
}

}  // namespace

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
  if (f.backup != no_backups) return place_with_backup(f);
  // A signal between the rename and the record's clearing finds no name to
  // remove: its name was random, and is gone.
  if (f.replaces) {
    // Only a regular file can be a file another run is still finishing.
    int r = S_ISREG(f.old_status.st_mode) ? replace_unkept(f) : give_name_by_rename(f, 0);
    if (r != 0) {
      report_replace_failure(f, errno);
      return false;
    }
    f.named = false;
    clear_record();
    announce(f, true);
  } else {
    int r = give_name_by_rename(f, RENAME_NOREPLACE);
    // Another process made the name meanwhile; without backups the new
    // file replaces it, as it would have replaced a file found there.
    if (r != 0 && errno == EEXIST) r = replace_unkept(f);
    if (r != 0) {
      report_file_error(_("cannot create regular file %s"), f.dst_name, errno);
      return false;
    }
    f.named = false;
    clear_record();
    announce(f, f.removed_first);
  }
  record_made(f);
  return true;
}
