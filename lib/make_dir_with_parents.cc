/*
 * Makes a directory below ancestors that are created and entered from left to right, so that each
 * step works on a short relative name. make_dir_with_parents lets create_ancestors handle the
 * leading components, makes the last one itself, tries to enter it through the working-directory
 * saver, and passes the resulting descriptor or name to fix_dir_owner_mode. Errors travel in
 * errno, so it is saved where a later call could overwrite it.
 */
#include "make_dir_with_parents.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_name.h"

namespace {

// A no-follow change by name; fchmodat's flag covers the link case.
int change_mode_by_name(const char* name, mode_t mode, bool follow) {
  return fchmodat(AT_FDCWD, name, mode, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int change_owner_by_name(const char* name, uid_t owner, gid_t group, bool follow) {
  return follow ? chown(name, owner, group) : lchown(name, owner, group);
}

}  // namespace

// A component is handled only when the next one begins, which leaves the last to the caller. For
// "a//b/", reaching "b" cuts the name at offset 1, makes and enters "a", and the result is 3.
ptrdiff_t create_ancestors(char* name, savewd* wd, make_ancestor_fn make_ancestor,
                           void* argument) {
  char* component = name;
  char* sep = nullptr;
  bool made_dir = false;
  for (char* p = name; *p != '\0'; p++) {
    if (*p == '/') {
      if (p > name && p[-1] != '/') sep = p;
      continue;
    }
    // Without a separator yet, the slash before this character is a leading one. It stays in the
    // first component, "/a" for "/a/b", so that entering it starts from the root.
    if (p == name || p[-1] != '/' || sep == nullptr) continue;

    // The component from COMPONENT to SEP is complete.
    dot_name kind = classify_dots(component, static_cast<size_t>(sep - component));
    if (kind != dot_name::dot) {
      *sep = '\0';
      int make_errno = 0;
      if (kind == dot_name::dot_dot) {
        made_dir = false;
      } else if (make_ancestor(name, component, argument) == 0) {
        made_dir = true;
      } else {
        // Not final: the ancestor may exist already, and the change into it decides.
        make_errno = errno;
      }
      int r = savewd_chdir(wd, component, made_dir ? wd_no_follow : 0, nullptr);
      if (r != -1) *sep = '/';
      if (r != 0) {
        // A refused creation tells more than the failed change that follows.
        if (make_errno != 0 && errno == ENOENT) errno = make_errno;
        return r;
      }
    }
    component = p;
  }
  return component - name;
}

bool make_dir_with_parents(char* dir, savewd* wd, make_ancestor_fn make_ancestor,
                           void* argument, mode_t mode, announce_dir_fn announce,
                           mode_t mentioned, uid_t owner, gid_t group,
                           make_dir_failure* failure) {
  *failure = make_dir_cannot_create;
  // A relative name means nothing once the working directory is lost; an absolute one can still be
  // tried.
  if (dir[0] != '/' && wd->phase == wd_failed && wd->val.error_number != 0) {
    errno = wd->val.error_number;
    return false;
  }

  ptrdiff_t prefix = 0;
  if (make_ancestor != nullptr) {
    prefix = create_ancestors(dir, wd, make_ancestor, argument);
    if (prefix == -1) return false;
    if (prefix == -2) return true;
  }
  const char* last = dir + prefix;

  bool keep_owner = owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1);
  // While special bits are still to be settled, group and others get no write permission: 0775 is
  // created as 0755.
  bool keep_special = ((mentioned & 06000) | (mode & 01000)) == 0;
  // A directory that will change hands is closed to others until then.
  mode_t create_mode = !keep_owner ? mode & ~077 : !keep_special ? mode & ~022 : mode;

  mode_t made_mode;
  int chdir_options;
  int make_errno = 0;
  if (mkdir(last, create_mode) == 0) {
    announce(dir, argument);
    // The umask only takes permission bits away, so a fix-up is needed only if a mentioned bit
    // must be on.
    if (keep_owner && keep_special && (mode & mentioned & 0777) == 0) return true;
    made_mode = create_mode;
    chdir_options = wd_no_follow | wd_skip_if_opened;
  } else {
    // Kept for later, because an existing directory also makes mkdir fail and is acceptable.
    make_errno = errno;
    made_mode = static_cast<mode_t>(-1);
    chdir_options = wd_skip_if_opened;
  }

  int open_result[2] = {-1, 0};
  int r = savewd_chdir(wd, last, chdir_options, open_result);
  if (r < -1) return true;
  // After entering, the directory is "."; otherwise its name still holds, so the fix-up is tried
  // even when entering failed.
  const char* fix_name = r == 0 ? "." : last;
  if (fix_dir_owner_mode(open_result[0], fix_name, made_mode, owner, group, mode,
                         mentioned) == 0)
    return true;

  // With an ancestor callback, EEXIST then EPERM reports EPERM; if a plain file is in the way, the
  // fix-up's ENOTDIR gives way to EEXIST.
  int fix_errno = errno;
  // A fix-up that found no directory there failed only because the
  // creation did: the creation's error is the one to show.
  if (make_errno == 0 || (make_errno != ENOENT && make_ancestor != nullptr &&
                          fix_errno != ENOTDIR && fix_errno != ENOENT)) {
    *failure = keep_owner ? make_dir_cannot_change_permissions
                          : make_dir_cannot_change_owner_and_permissions;
    errno = fix_errno;
  } else {
    errno = make_errno;
  }
  return false;
}

// Changes the owner before the mode, since a change of owner can clear set-ID bits that the mode
// must then restore.
int fix_dir_owner_mode(int fd, const char* name, mode_t made_mode, uid_t owner,
                       gid_t group, mode_t mode, mode_t mentioned) {
  bool follow = made_mode == static_cast<mode_t>(-1);
  int result = -1;
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(name, &st)) != 0) goto done;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    goto done;
  }
  {
    mode_t indeterminate = 0;
    if ((owner != static_cast<uid_t>(-1) && owner != st.st_uid) ||
        (group != static_cast<gid_t>(-1) && group != st.st_gid)) {
      if ((fd >= 0 ? fchown(fd, owner, group)
                   : change_owner_by_name(name, owner, group, follow)) != 0)
        goto done;
      // The change may have cleared the set-ID bits of an executable directory.
      if (st.st_mode & 0111) indeterminate = S_ISUID | S_ISGID;
    }
    // Calls chmod only when a mentioned bit differs or is in doubt. An existing 02700 with mode
    // 0755 and mentioned 0777 becomes 02755, keeping the set-group-ID bit.
    if (mentioned & (indeterminate | (mode ^ st.st_mode))) {
      mode_t new_mode = mode | (st.st_mode & ~mentioned & 07777);
      if (fd >= 0) {
        if (fchmod(fd, new_mode) != 0) goto done;
      } else {
        return change_mode_by_name(name, new_mode, follow);
      }
    }
    result = 0;
  }
done:
  if (fd >= 0) {
    // After success a failing close still counts as a failure; after an error, close must not
    // replace the errno being reported.
    if (result == 0) return close(fd);
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
  }
  return result;
}
