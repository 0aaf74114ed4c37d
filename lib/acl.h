// Permissions as access control lists: with src/copy/attributes.cc the only
// code that needs libacl and libattr, which it loads when a file needs them
// (acl_libraries). A descriptor of -1 means: work by name.
#pragma once

#include <sys/types.h>

// chmod(NAME, MODE) when FD is -1, else fchmod(FD, MODE).
int chmod_name_or_fd(const char* name, int fd, mode_t mode);
// Sets MODE on the destination, then copies the source's permission
// attributes (its ACLs). 0, or -1 with errno.
int copy_permissions(const char* src_name, int src_fd, const char* dst_name,
                     int dst_fd, mode_t mode);
// Gives the file exactly MODE (type bits included), dropping extended ACL
// entries and, on a directory, the default ACL. 0, or -1 with errno
// (ELIBACC: an ACL is there but libacl cannot be loaded).
int apply_mode(const char* name, int fd, mode_t mode);
// As apply_mode, for a file whose permission bits are known to be those of
// CURRENT (its status, and nothing changed them since): a file without an
// ACL that has MODE already is left as it is.
int apply_mode_over(const char* name, int fd, mode_t mode, mode_t current);
