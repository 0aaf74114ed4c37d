// Giving a copy its attributes: times, owner and group, extended attributes
// and permissions, in that order; and the security-context steps, which
// this system does not support.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "copy_job.h"
#include "copy_options.h"
#include "open_files.h"

// The attribute step on the open destination of the job, after its data
// are in place. The files' dst_status may be null when it was not fetched
// (its mode then counts as 0). EXTRA_ADDED are the owner bits added for
// writing extended attributes, taken away again. Without BY_NAME_TOO the
// destination is never reached by its name, not even where its descriptor
// cannot set the times.
bool apply_attributes_fd(const copy_job& job, const open_files& files, mode_t extra_added,
                         bool by_name_too);

// Gives the job's destination the source's owner and group: through DST_FD,
// or with DST_FD -1 by name without following a final symbolic link. An
// existing destination (not NEW_DST, status DST_STATUS) is first narrowed
// to owner access from MODE. 1 owner and group given, 0 not given but
// tolerated, -1 the file fails.
int apply_ownership(const copy_job& job, int dst_fd, const struct stat* dst_status,
                    mode_t mode, bool new_dst);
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
