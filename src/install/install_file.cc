#include "install_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compare.h"
#include "copy_job.h"
#include "copy_path.h"
#include "diagnostics.h"
#include "directory_syncs.h"
#include "durability.h"
#include "exit_status.h"
#include "fd_safety.h"
#include "gettext.h"
#include "own_entries.h"
#include "placement.h"
#include "quote.h"
#include "settings.h"
#include "strip.h"

namespace {

// How F takes its name: exchanged in when it is PARKED for the strip
// program or the old file gets a backup.
naming_road road_of(const new_file& f, bool parked) {
  if (f.removed_first) return naming_road::after_removal;
  if (!f.replaces) return naming_road::new_name;
  return parked || f.backup != no_backups ? naming_road::exchange : naming_road::rename_over;
}

// Times, where the copy engine has not given them, then owner, group and
// mode: all through FD, the file that was made or compared.
bool finish_attributes(const char* dest, int fd, const copy_options* x,
                       const struct stat& source_status) {
  if (x->copy_timestamps && (strip_requested || !S_ISREG(source_status.st_mode))) {
    const timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    if (futimens(fd, times) != 0) {
      report_file_error(_("cannot set timestamps for %s"), dest, errno);
      return false;
    }
  }
  return apply_owner_and_mode(dest, fd);
}

// Why the strip program's result is not a file install may finish as its
// own: nullptr when it is a regular file with one link (or none, for the
// KEPT file another run replaced), owned by this process.
const char* refusal_of_stripped(const struct stat& st, bool kept) {
  if (!S_ISREG(st.st_mode)) return _("%s is not a regular file after stripping");
  if (st.st_nlink != 1 && !(kept && st.st_nlink == 0))
    return _("%s has more than one link after stripping");
  if (st.st_uid != geteuid()) return _("%s belongs to another user after stripping");
  return nullptr;
}

// The stripped file, opened without following a link, and only when it is
// one the strip program made for us. Where another run's file stands at the
// name by now (it moved ours on, to its backup, or replaced it), ours is
// finished where it is, through the descriptor kept of it, and the other
// file is left alone. -1 after a reported failure.
int open_stripped(const new_file& f, const char* dest, int dest_dirfd, const char* dest_relname,
                  const copy_options* x) {
  int fd = open_at_above_stdio(dest_dirfd, dest_relname,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int err = errno;
  if (fd < 0 && err == ELOOP) {
    report_file_error(_("%s is not a regular file after stripping"), dest, 0);
    return -1;
  }
  struct stat st;
  bool kept = false;
  if (fd >= 0) {
    if (fstat(fd, &st) == 0 && f.kept_fd >= 0 && !is_own(st, {f.dev, f.ino, f.kept_fd})) {
      close(fd);
      fd = dup_cloexec_above(f.kept_fd, 3);
      if (fd < 0) err = errno;
      kept = true;
    }
  }
  if (fd >= 0) {
    if (fstat(fd, &st) == 0) {
      const char* refusal = refusal_of_stripped(st, kept);
      if (refusal == nullptr) return fd;
      close(fd);
      report_file_error(refusal, dest, 0);
      return -1;
    }
    err = errno;
    close(fd);
  }
  // Reported as the first step that needed the file.
  if (x->copy_timestamps)
    report_file_error(_("cannot set timestamps for %s"), dest, err);
  else if (target_uid != static_cast<uid_t>(-1) || target_gid != static_cast<gid_t>(-1))
    report_file_error(_("cannot change ownership of %s"), dest, err);
  else
    report_file_error(_("cannot change permissions of %s"), dest, err);
  return -1;
}

// Removes what the strip program left under the destination's name where
// install did not make the file itself: a file of any kind, a directory
// only when empty, never through a link. The run ends when that is refused.
void remove_stripped(const char* dest, int dest_dirfd, const char* dest_relname) {
  // A strip program that removed the file has left nothing to remove.
  if (unlinkat(dest_dirfd, dest_relname, 0) == 0 || errno == ENOENT) return;
  if (errno == EISDIR &&
      (unlinkat(dest_dirfd, dest_relname, AT_REMOVEDIR) == 0 || errno == ENOENT))
    return;
  report_file_error(_("cannot unlink %s"), dest, errno);
  exit(failure_exit_status);
}

// The destination after a strip that went wrong at any step: the old file
// comes back in place of what this run's new file became; a destination
// that was new goes. Another run's file at the name stays. The run ends
// when what the strip program left cannot be removed, after saying where
// the old file stays.
void undo_strip(new_file& f, const char* dest) {
  bool removal;
  if (undo_parked(f, removal)) return;
  if (removal) {
    report_file_error(_("cannot unlink %s"), dest, errno);
    report_parked_old(f);
    exit(failure_exit_status);
  }
  report_file_error(_("cannot un-backup %s"), dest, errno);
  report_parked_old(f);
}

// Strip works on the destination's name, so the new file goes under it
// first; the old one waits beside it until everything has succeeded, and
// comes back when anything fails.
bool strip_and_finish(new_file& f, const char* dest, int dest_dirfd, const char* dest_relname,
                      const copy_options* x, const struct stat& source_status) {
  // Durability: the copy is on disk before it is exchanged in.
  if (!sync_before_naming(f.fd, dest, road_of(f, true)) || !park_new_file(f)) return false;
  if (!run_strip(dest)) {
    undo_strip(f, dest);
    return false;
  }
  int fd = open_stripped(f, dest, dest_dirfd, dest_relname, x);
  // Durability: with --fsync the stripped file is on disk before the old
  // one goes.
  bool finished = fd >= 0 && finish_attributes(dest, fd, x, source_status) &&
                  sync_finished_file(fd, dest);
  if (fd >= 0) close(fd);
  if (finished && settle_parked(f)) return true;
  undo_strip(f, dest);
  return false;
}

// The steps after a copy that was put in place by the engine itself (not
// on the road of a regular file): by name, as the file stands there.
bool finish_by_name(const char* dest, int dest_dirfd, const char* dest_relname,
                    const copy_options* x, const struct stat& source_status) {
  if (strip_requested && !run_strip(dest)) {
    remove_stripped(dest, dest_dirfd, dest_relname);
    return false;
  }
  int fd = open_at_above_stdio(dest_dirfd, dest_relname,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    report_file_error(_("cannot change permissions of %s"), dest, errno);
    return false;
  }
  bool ok = finish_attributes(dest, fd, x, source_status) && sync_finished_file(fd, dest);
  close(fd);
  return ok;
}

}  // namespace

bool install_one_file(const char* source, const char* dest, int dest_dirfd,
                      const char* dest_relname, const copy_options* x) {
  struct stat source_status = {};
  if (x->copy_timestamps && stat(source, &source_status) != 0) {
    report_file_error(_("cannot stat %s"), source, errno);
    return false;
  }

  int compared_fd;
  if (compare_before_copy && !copy_needed(source, dest_dirfd, dest_relname, &compared_fd)) {
    bool ok = apply_owner_and_mode(dest, compared_fd);
    close(compared_fd);
    return ok;
  }

  // The copy comes back complete but without the destination's name: it
  // gets its attributes first, and then its name.
  new_file made;
  struct release_made {
    new_file& f;
    ~release_made() { discard_new_file(f); }
  } release{made};
  bool copied = copy_path({.src_name = source, .dst_name = dest, .dst_dirfd = dest_dirfd,
                           .dst_relname = dest_relname, .x = x, .placement_out = &made});
  if (!copied) return false;
  bool placed;
  if (made.fd < 0 && !made.named)
    placed = finish_by_name(dest, dest_dirfd, dest_relname, x, source_status);
  else if (strip_requested)
    placed = strip_and_finish(made, dest, dest_dirfd, dest_relname, x, source_status);
  else
    placed = finish_attributes(dest, made.fd, x, source_status) &&
             // Durability: right before the file takes its name.
             sync_before_naming(made.fd, dest, road_of(made, false)) && place_new_file(made);
  // Durability: with --fsync, the directory of the name is synced at the
  // end of the run.
  if (placed) note_entry_directory(dest_dirfd, dest_relname, dest);
  return placed;
}

bool apply_owner_and_mode(const char* dest, int fd) {
  if (target_uid != static_cast<uid_t>(-1) || target_gid != static_cast<gid_t>(-1)) {
    if (fchown(fd, target_uid, target_gid) != 0) {
      report_file_error(_("cannot change ownership of %s"), dest, errno);
      return false;
    }
  }
  if (fchmod(fd, installed_file_mode) != 0) {
    report_file_error(_("cannot change permissions of %s"), dest, errno);
    return false;
  }
  return true;
}
