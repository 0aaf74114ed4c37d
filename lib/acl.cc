#include "acl.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "acl_libraries.h"

namespace {

// The working record of apply_mode.
struct mode_acl_context {
  mode_t mode;                  // type bits tell a directory
  acl_t access_acl = nullptr;   // built from the mode, released at the end
  bool acl_unsupported = false; // the file system refused ACLs as unsupported
};

// These errors mean that the file system has no ACLs, not that it failed.
bool acl_error_is_real(int errnum) {
  return errnum != ENOSYS && errnum != EOPNOTSUPP && errnum != EBUSY &&
         errnum != EINVAL;
}

// Only the attributes that carry permissions (the ACLs), as the system's
// attribute configuration classifies them. Called by libattr, which is
// loaded by then.
int is_permission_attribute(const char* name, struct error_context* ctx) {
  return attr_library()->copy_action(name, ctx) == ATTR_ACTION_PERMISSIONS;
}

// getxattr(NAME, ATTRIBUTE) when FD is -1, else fgetxattr(FD, ATTRIBUTE):
// only the size of the value.
ssize_t attribute_size_name_or_fd(const char* name, int fd, const char* attribute) {
  return fd == -1 ? getxattr(name, attribute, nullptr, 0)
                  : fgetxattr(fd, attribute, nullptr, 0);
}

// Whether the file is known to have no ACL beyond its mode (a directory no
// default ACL either), or its file system no ACLs at all. The ACL built
// from a mode then only sets the mode: chmod does that without libacl. Any
// other answer leaves the work to libacl.
bool known_without_acl(const char* name, int fd, mode_t mode) {
  static const char* const attributes[] = {"system.posix_acl_access",
                                            "system.posix_acl_default"};
  for (const char* attribute : attributes) {
    if (attribute_size_name_or_fd(name, fd, attribute) >= 0) return false;
    if (errno == EOPNOTSUPP) return true;
    if (errno != ENODATA) return false;
    if (!S_ISDIR(mode)) return true;
  }
  return true;
}

// Sets the access ACL equivalent to the mode and, on a directory, removes
// the default ACL. *ACL_SET tells whether the ACL took effect.
int set_access_acl_from_mode(mode_acl_context* ctx, const acl_functions& acl,
                             const char* name, int fd, bool* acl_set) {
  *acl_set = false;
  if (ctx->acl_unsupported) return 0;
  ctx->access_acl = acl.from_mode(ctx->mode);
  if (ctx->access_acl == nullptr) return -1;
  int r = fd != -1 ? acl.set_fd(fd, ctx->access_acl)
                   : acl.set_file(name, ACL_TYPE_ACCESS, ctx->access_acl);
  if (r == 0) {
    *acl_set = true;
    return S_ISDIR(ctx->mode) ? acl.delete_def_file(name) : 0;
  }
  if (acl_error_is_real(errno)) return -1;
  ctx->acl_unsupported = true;
  return 0;
}

int set_mode_with_acl(mode_acl_context* ctx, const acl_functions& acl, const char* name,
                      int fd) {
  const bool special = (ctx->mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0;
  // An ACL carries only the nine permission bits.
  if (special && chmod_name_or_fd(name, fd, ctx->mode) != 0) return -1;
  bool acl_set;
  int r = set_access_acl_from_mode(ctx, acl, name, fd, &acl_set);
  if (acl_set || special) return r;
  const int saved_errno = errno;
  int c = chmod_name_or_fd(name, fd, ctx->mode);
  if (r != 0) {
    errno = saved_errno;
    return -1;
  }
  return c;
}

// apply_mode where the file may have an ACL: libacl sets the one built
// from the mode.
int set_mode_through_libacl(const char* name, int fd, mode_t mode) {
  const acl_functions* acl = acl_library();
  if (acl == nullptr) {
    // As after a real ACL error: the mode is set all the same.
    chmod_name_or_fd(name, fd, mode);
    errno = ELIBACC;
    return -1;
  }
  mode_acl_context ctx;
  ctx.mode = mode;
  int r = set_mode_with_acl(&ctx, *acl, name, fd);
  if (ctx.access_acl != nullptr) {
    const int saved_errno = errno;
    acl->free(ctx.access_acl);
    errno = saved_errno;
  }
  return r;
}

}  // namespace

int chmod_name_or_fd(const char* name, int fd, mode_t mode) {
  return fd == -1 ? chmod(name, mode) : fchmod(fd, mode);
}

int copy_permissions(const char* src_name, int src_fd, const char* dst_name,
                     int dst_fd, mode_t mode) {
  if (chmod_name_or_fd(dst_name, dst_fd, mode) != 0) return -1;
  const attr_functions* attr = attr_library();
  if (attr == nullptr) return -1;
  if (src_fd > 0 && dst_fd > 0)
    return attr->copy_fd(src_name, src_fd, dst_name, dst_fd, is_permission_attribute,
                         nullptr);
  return attr->copy_file(src_name, dst_name, is_permission_attribute, nullptr);
}

int apply_mode(const char* name, int fd, mode_t mode) {
  if (known_without_acl(name, fd, mode)) return chmod_name_or_fd(name, fd, mode);
  return set_mode_through_libacl(name, fd, mode);
}

int apply_mode_over(const char* name, int fd, mode_t mode, mode_t current) {
  if (!known_without_acl(name, fd, mode)) return set_mode_through_libacl(name, fd, mode);
  return (current & 07777) == (mode & 07777) ? 0 : chmod_name_or_fd(name, fd, mode);
}
