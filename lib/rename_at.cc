/*
 * Renames through renameat2 and, when that reports an error that can mean missing support, falls
 * back to look-ups followed by plain renameat. Other errors are returned at once.
 */
#include "rename_at.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

bool ends_in_slash(const char* name) {
  size_t n = strlen(name);
  return n > 0 && name[n - 1] == '/';
}

int fail(int errnum) {
  errno = errnum;
  return -1;
}

}  // namespace

int rename_at_with_flags(int old_dir, const char* old_name, int new_dir,
                         const char* new_name, unsigned int flags) {
  if (renameat2(old_dir, old_name, new_dir, new_name, flags) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  return rename_at_without_renameat2(old_dir, old_name, new_dir, new_name, flags);
}

int rename_at_without_renameat2(int old_dir, const char* old_name, int new_dir,
                                const char* new_name, unsigned int flags) {
  struct stat st;
  bool new_absent = false;
  if (flags != 0) {
    if (flags != RENAME_NOREPLACE) return fail(EOPNOTSUPP);
    // Not following links makes a dangling link count as existing. EOVERFLOW also proves
    // existence: the entry was found, but its status does not fit the structure.
    if (fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOVERFLOW)
      return fail(EEXIST);
    // Only ENOENT shows that the name is free; other look-up errors, such as ENOTDIR, go to the
    // caller.
    if (errno != ENOENT) return -1;
    new_absent = true;
  }

  // Plain renameat does not insist that a name with a trailing slash is a
  // directory; check that here.
  if (*old_name != '\0' && *new_name != '\0' &&
      (ends_in_slash(old_name) || ends_in_slash(new_name))) {
    struct stat old_st;
    if (fstatat(old_dir, old_name, &old_st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    bool old_is_dir = S_ISDIR(old_st.st_mode);
    if (new_absent) {
      if (!old_is_dir) return fail(ENOENT);
    } else if (fstatat(new_dir, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
      if (!old_is_dir) return fail(EISDIR);
    } else {
      // errno is still that of the look-up, so a file renamed to an absent "new/" gives ENOENT,
      // while a directory goes on to the rename.
      if (errno != ENOENT || !old_is_dir) return -1;
    }
  }

  return renameat(old_dir, old_name, new_dir, new_name);
}
