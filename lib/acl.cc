#include "acl.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <errno.h>
#include <sys/acl.h>
#include <sys/stat.h>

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
// attribute configuration classifies them.
int is_permission_attribute(const char* name, struct error_context* ctx) {
  return attr_copy_action(name, ctx) == ATTR_ACTION_PERMISSIONS;
}

// Sets the access ACL equivalent to the mode and, on a directory, removes
// the default ACL. *ACL_SET tells whether the ACL took effect.
int set_access_acl_from_mode(mode_acl_context* ctx, const char* name, int fd,
                             bool* acl_set) {
  *acl_set = false;
  if (ctx->acl_unsupported) return 0;
  ctx->access_acl = acl_from_mode(ctx->mode);
  if (ctx->access_acl == nullptr) return -1;
  int r = fd != -1 ? acl_set_fd(fd, ctx->access_acl)
                   : acl_set_file(name, ACL_TYPE_ACCESS, ctx->access_acl);
  if (r == 0) {
    *acl_set = true;
    return S_ISDIR(ctx->mode) ? acl_delete_def_file(name) : 0;
  }
  if (acl_error_is_real(errno)) return -1;
  ctx->acl_unsupported = true;
  return 0;
}

int set_mode_with_acl(mode_acl_context* ctx, const char* name, int fd) {
  const bool special = (ctx->mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0;
  // An ACL carries only the nine permission bits.
  if (special && chmod_name_or_fd(name, fd, ctx->mode) != 0) return -1;
  bool acl_set;
  int r = set_access_acl_from_mode(ctx, name, fd, &acl_set);
  if (acl_set || special) return r;
  const int saved_errno = errno;
  int c = chmod_name_or_fd(name, fd, ctx->mode);
  if (r != 0) {
    errno = saved_errno;
    return -1;
  }
  return c;
}

}  // namespace

int chmod_name_or_fd(const char* name, int fd, mode_t mode) {
  return fd == -1 ? chmod(name, mode) : fchmod(fd, mode);
}

int copy_permissions(const char* src_name, int src_fd, const char* dst_name,
                     int dst_fd, mode_t mode) {
  if (chmod_name_or_fd(dst_name, dst_fd, mode) != 0) return -1;
  if (src_fd > 0 && dst_fd > 0)
    return attr_copy_fd(src_name, src_fd, dst_name, dst_fd,
                        is_permission_attribute, nullptr);
  return attr_copy_file(src_name, dst_name, is_permission_attribute, nullptr);
}

int apply_mode(const char* name, int fd, mode_t mode) {
  mode_acl_context ctx;
  ctx.mode = mode;
  int r = set_mode_with_acl(&ctx, name, fd);
  if (ctx.access_acl != nullptr) {
    const int saved_errno = errno;
    acl_free(ctx.access_acl);
    errno = saved_errno;
  }
  return r;
}
