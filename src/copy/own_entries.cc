#include "own_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fd_safety.h"
#include "rename_at.h"
#include "terminating_signals.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Enough for an entry that keeps changing under a run that takes turns
// with none.
constexpr int put_back_attempts = 16;

// Set on a file that a run finishing it must no longer take for its own.
constexpr char taken_over_mark[] = "user.tessaly.taken-over";

bool marked_taken_over(int fd) { return fgetxattr(fd, taken_over_mark, nullptr, 0) >= 0; }

void restore_mask(const sigset_t& saved) { sigprocmask(SIG_SETMASK, &saved, nullptr); }

}  // namespace

bool is_own(const struct stat& st, const own_file& mine) {
  if (st.st_ino == mine.ino && st.st_dev == mine.dev) return true;
  // A new file that lost all its links was replaced by the strip program,
  // unless another run marked it when it replaced it.
  struct stat kept;
  return mine.fd >= 0 && fstat(mine.fd, &kept) == 0 && kept.st_nlink == 0 &&
         !marked_taken_over(mine.fd);
}

int open_if_unfinished(int dir_fd, const char* name) {
  int fd = open_at_above_stdio(dir_fd, name,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // Only this rare case pays for the look at what was opened. A file
    // another run finishes has no name but this one; a locked file with
    // other links is someone else's, and a mark on it would outlive the
    // replacement.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
  }
  close(fd);
  return -1;
}

taken_over mark_if_unfinished(int dir_fd, const char* name) {
  int saved = errno;
  taken_over mark;
  int fd = open_if_unfinished(dir_fd, name);
  if (fd >= 0) {
    sigset_t set = terminating_signals();
    sigprocmask(SIG_BLOCK, &set, &mark.saved);
    if (fsetxattr(fd, taken_over_mark, "", 0, 0) == 0) {
      mark.fd = fd;
    } else {
      restore_mask(mark.saved);
      close(fd);
    }
  }
  errno = saved;
  return mark;
}

void end_mark(taken_over& mark, bool done) {
  if (mark.fd < 0) return;
  int saved = errno;
  if (!done) fremovexattr(mark.fd, taken_over_mark);
  close(mark.fd);
  mark.fd = -1;
  restore_mask(mark.saved);
  errno = saved;
}

int exchange_names(int dir_fd, const char* a, const char* b) {
  return renameat2(dir_fd, a, dir_fd, b, RENAME_EXCHANGE);
}

bool exchange_unsupported(int errnum) {
  return errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP;
}

put_back_result put_back_old(int dir_fd, const char* parked, const char* dest,
                             const own_file& mine) {
  for (int attempt = 0; attempt < put_back_attempts; attempt++) {
    struct stat seen;
    if (fstatat(dir_fd, dest, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return put_back_result::cannot_rename;
      if (rename_at_with_flags(dir_fd, parked, dir_fd, dest, RENAME_NOREPLACE) == 0)
        return put_back_result::done;
      if (errno == EEXIST) continue;  // someone's file arrived: look again
      return put_back_result::cannot_rename;
    }
    if (!is_own(seen, mine)) return put_back_result::foreign;
    if (S_ISDIR(seen.st_mode)) {
      // Only the strip program makes a directory there; an empty one goes.
      if (unlinkat(dir_fd, dest, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return put_back_result::cannot_remove;
      continue;
    }
    if (exchange_names(dir_fd, parked, dest) != 0) {
      if (!exchange_unsupported(errno)) return put_back_result::cannot_rename;
      // The look above decides; runs that take turns cannot come between.
      return renameat(dir_fd, parked, dir_fd, dest) == 0 ? put_back_result::done
                                                         : put_back_result::cannot_rename;
    }
    struct stat out;
    if (fstatat(dir_fd, parked, &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, seen)) {
      // This run's own file, now under its own temporary name.
      if (unlinkat(dir_fd, parked, 0) != 0 && errno != ENOENT)
        return put_back_result::cannot_remove;
      return put_back_result::done;
    }
    // Another file came in between the look and the exchange: it goes back.
    if (exchange_names(dir_fd, parked, dest) != 0) return put_back_result::cannot_rename;
  }
  errno = EBUSY;
  return put_back_result::cannot_rename;
}

int remove_if_own(int dir_fd, const char* dest, const own_file& mine) {
  struct stat seen;
  if (fstatat(dir_fd, dest, &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
  if (!is_own(seen, mine)) return 0;
  if (unlinkat(dir_fd, dest, S_ISDIR(seen.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
    return -1;
  return 0;
}
