#include "own_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "rename_at.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Enough for an entry that keeps changing under a run that takes turns
// with none.
constexpr int put_back_attempts = 16;

}  // namespace

bool is_own(const struct stat& st, const own_file& mine) {
  if (st.st_ino == mine.ino && st.st_dev == mine.dev) return true;
  // A new file that lost all its links was replaced by the strip program.
  struct stat kept;
  return mine.fd >= 0 && fstat(mine.fd, &kept) == 0 && kept.st_nlink == 0;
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
