// Permissions as access control lists: the only code that needs libacl and
// libattr. A descriptor of -1 means: work by name.
#pragma once

#include <sys/types.h>

// chmod(NAME, MODE) when FD is -1, else fchmod(FD, MODE).
int chmod_name_or_fd(const char* name, int fd, mode_t mode);
// Sets MODE on the destination, then copies the source's permission
// attributes (its ACLs). 0, or -1 with errno.
int copy_permissions(const char* src_name, int src_fd, const char* dst_name,
                     int dst_fd, mode_t mode);
// Gives the file exactly MODE (type bits included), dropping extended ACL
// entries and, on a directory, the default ACL. 0, or -1 with errno.
int apply_mode(const char* name, int fd, mode_t mode);
