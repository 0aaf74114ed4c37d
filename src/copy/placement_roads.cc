#include "placement_roads.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "backup_name.h"
#include "diagnostics.h"
#include "directory_turn.h"
#include "fd_safety.h"
#include "gettext.h"
#include "memory.h"
#include "own_entries.h"
#include "quote.h"
#include "rename_at.h"
#include "temp_name.h"

namespace {

// F.temp becomes NAME: the name the old file waits under.
void park_old_at(new_file& f, const char* name, const handler_backup& backup) {
  size_t length = strlen(name);
  if (f.temp != f.temp_buffer) free(f.temp);
  f.temp = length < sizeof f.temp_buffer ? f.temp_buffer
                                         : static_cast<char*>(alloc_or_die(length + 1));
  memcpy(f.temp, name, length + 1);
  f.named = false;
  f.parked_old = true;
  record_parked_old(f, backup.name, backup.numbered);
}

void moved_in(new_file& f) {
  f.named = false;
  clear_record();
}

// The new file and what stands at the destination change places; where
// nothing stands there, the new file just moves in.
swap_result swap_in(new_file& f, const handler_backup& backup) {
  for (int attempt = 0; attempt < 100; attempt++) {
    if (give_name_by_exchange(f) == 0) {
      f.named = false;
      f.parked_old = true;
      record_parked_old(f, backup.name, backup.numbered);
      return swap_result::swapped;
    }
    int err = errno;
    if (exchange_unsupported(err)) return swap_result::unsupported;
    if (err != ENOENT) {
      report_replace_failure(f, err);
      return swap_result::failed;
    }
    if (give_name_by_rename(f, RENAME_NOREPLACE) == 0) {
      moved_in(f);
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

bool same_file_at(const new_file& f, const char* a, const char* b) {
  struct stat sa, sb;
  return fstatat(f.dir_fd, a, &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(f.dir_fd, b, &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

// With a backup asked for: what stands at the destination goes straight to
// its backup name, and the new file moves in; whatever another run puts
// there in between is backed up in turn. The last backup made is the one
// the new file follows.
swap_result back_up_and_move_in(new_file& f, const handler_backup&) {
  char* last = nullptr;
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
    int moved = give_name_by_rename(f, RENAME_NOREPLACE);
    // A backup name that already named the old file: the rename left the
    // destination's name as one more name of the backup, which may go.
    if (moved != 0 && errno == EEXIST && relative != nullptr && f.old_status.st_nlink > 1 &&
        same_file_at(f, f.dst_relname, relative))
      moved = give_name_by_rename(f, 0);
    if (moved == 0) {
      if (last == nullptr) {
        moved_in(f);
        return swap_result::placed;
      }
      // Already under its backup name: should the handler find another
      // run's file at the name, the old file stays there.
      park_old_at(f, last, {last, true});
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

int try_move_aside(char* name, void* arg) {
  new_file* f = static_cast<new_file*>(arg);
  return rename_at_with_flags(f->dir_fd, f->dst_relname, f->dir_fd, name, RENAME_NOREPLACE);
}

// Without a backup: the old file moves to a random name of its own, then
// the new one moves in; the old file comes back if that fails. Something
// another run put there in between is replaced, as a file found there
// would have been.
swap_result swap_in_by_renames(new_file& f, const handler_backup& backup) {
  if (f.backup != no_backups) return back_up_and_move_in(f, backup);
  char buffer[sibling_template_buffer_size];
  char* aside = sibling_template(f.dst_relname, buffer);
  if (aside == nullptr) die_out_of_memory();
  swap_result result = swap_result::failed;
  if (temp_name_try6(aside, 0, &f, try_move_aside) != 0) {
    if (errno == ENOENT && give_name_by_rename(f, RENAME_NOREPLACE) == 0) {
      moved_in(f);
      result = swap_result::placed;
    } else {
      report_replace_failure(f, errno);
    }
  } else if (give_name_by_rename(f, RENAME_NOREPLACE) != 0 &&
             (errno != EEXIST || replace_unkept(f) != 0)) {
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
    park_old_at(f, aside, backup);
    result = swap_result::swapped;
  }
  if (aside != buffer) free(aside);
  return result;
}

// Whether the file at the destination is one another run is still
// finishing (it holds the file's lock while its strip program works): such
// a file gets no second name, which that run would take for one the strip
// program made.
bool finished_elsewhere_not_yet(const new_file& f) {
  if (f.replaces && !S_ISREG(f.old_status.st_mode)) return false;
  int fd = open_if_unfinished(f.dir_fd, f.dst_relname);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int try_link_aside(char* name, void* arg) {
  new_file* f = static_cast<new_file*>(arg);
  return linkat(f->dir_fd, f->dst_relname, f->dir_fd, name, 0);
}

// Where renames cannot exchange: what stands at the destination gets a
// second, random name beside it, and the new file is renamed over the
// destination. The old file then waits under that name, as after an
// exchange, and the destination's name never stands empty. Unsupported
// where the old file cannot be linked (a directory, a file system without
// hard links, a file another run is finishing): the renames then do it.
swap_result swap_in_by_link(new_file& f, const handler_backup& backup) {
  if (finished_elsewhere_not_yet(f)) return swap_result::unsupported;
  char buffer[sibling_template_buffer_size];
  char* aside = sibling_template(f.dst_relname, buffer);
  if (aside == nullptr) die_out_of_memory();
  swap_result result = swap_result::unsupported;
  for (int attempt = 0; attempt < 100; attempt++) {
    memcpy(aside + strlen(aside) - 6, "XXXXXX", 6);
    if (temp_name_try6(aside, 0, &f, try_link_aside) == 0) {
      if (give_name_by_rename(f, 0) != 0) {
        report_replace_failure(f, errno);
        unlinkat(f.dir_fd, aside, 0);  // only the second name, made just now
        result = swap_result::failed;
      } else {
        park_old_at(f, aside, backup);
        result = swap_result::swapped;
      }
      break;
    }
    // Nothing stands there (any more): the new file just moves in.
    if (errno != ENOENT) break;
    if (give_name_by_rename(f, RENAME_NOREPLACE) == 0) {
      moved_in(f);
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

}  // namespace

int give_name_by_link(new_file& f) { return link_unnamed(f, f.dst_relname); }

int give_name_by_exchange(new_file& f) { return exchange_names(f.dir_fd, f.temp, f.dst_relname); }

int give_name_by_rename(new_file& f, unsigned flags) {
  if (flags == 0) return renameat(f.dir_fd, f.temp, f.dir_fd, f.dst_relname);
  return rename_at_with_flags(f.dir_fd, f.temp, f.dir_fd, f.dst_relname, flags);
}

int replace_unkept(new_file& f) {
  taken_over marked = mark_if_unfinished(f.dir_fd, f.dst_relname);
  int r = give_name_by_rename(f, 0);
  end_mark(marked, r == 0);
  return r;
}

swap_result park(new_file& f, signals_blocked& held, const handler_backup& backup) {
  swap_result r = swap_in(f, backup);
  if (r != swap_result::unsupported) return r;
  f.no_exchange = true;
  held.release();
  directory_turn turn(f);
  held.hold();
  r = swap_in_by_link(f, backup);
  return r == swap_result::unsupported ? swap_in_by_renames(f, backup) : r;
}
