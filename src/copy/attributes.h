// Giving a copy its attributes: times, owner and group, extended attributes
// and permissions, in that order; and the security-context steps, which
// this system does not support.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

// The attribute step on an open destination, after its data are in place.
// DST_STATUS may be null when it was not fetched (its mode counts as 0).
bool apply_attributes_fd(const char* src_name, int src_fd,
                         const char* dst_name, int dst_fd, int dst_dirfd,
                         const char* dst_relname, const copy_options* x,
                         const struct stat* src_status,
                         const struct stat* dst_status, mode_t dst_mode_bits,
                         mode_t omitted_permissions, mode_t extra_permissions,
                         bool new_dst);

// 1 owner and group given, 0 not given but tolerated, -1 the file fails.
// DST_FD -1 works by name, without following a final symbolic link.
int apply_ownership(const copy_options* x, const char* dst_name,
                    int dst_dirfd, const char* dst_relname, int dst_fd,
                    mode_t mode, uid_t uid, gid_t gid, bool new_dst,
                    const struct stat* dst_status);
bool copy_extended_attributes(const char* src_name, int src_fd,
                              const char* dst_name, int dst_fd,
                              const copy_options* x);
// 0, or -1 with errno. FD < 0 means none; NAME may be null.
int set_times_fd_or_name(int fd, int dirfd, const char* name,
                         const struct timespec times[2], int flags);
int copy_permissions_or_report(const char* src_name, int src_fd,
                               const char* dst_name, int dst_fd, mode_t mode);
int apply_mode_or_report(const char* name, int fd, mode_t mode);
mode_t process_umask();

// Whether the copy's permissions (and access control lists) are the
// source's: when asked for, and always for a file that moves.
inline bool permissions_from_source(const copy_options* x) {
  return x->moving || x->copy_mode_bits;
}

// Whether the record gives new files a security label, a given one or the
// source's.
inline bool labels_files(const copy_options* x) {
  return x->new_file_context != nullptr || x->copy_security_context;
}

// Labels a new or replaced destination when the record asks for labels.
// False when labelling failed and the record requires labels.
bool label_as_asked(const char* dst_name, const copy_options* x);

bool prepare_creation_context(const char* src_name, const char* dst_name,
                              mode_t mode, bool new_dst, const copy_options* x);
bool label_new_file(const char* dst_name, const copy_options* x);
[[noreturn]] void reset_creation_context();
