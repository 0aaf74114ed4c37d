// The modes that make links instead of copies: a symbolic link to the
// source name, or a hard link to the source file.
#pragma once

#include <sys/stat.h>

#include "copy_options.h"

// Makes DST a symbolic link whose target is SRC_NAME, replacing an existing
// destination only with remove_dest_on_open_failure; a relative source
// name is refused unless the destination lies in the current directory.
// Then the attributes by name. DST_STATUS as for apply_attributes_by_name.
bool make_symbolic_link_to_source(const char* src_name, const char* dst_name,
                                  int dst_dirfd, const char* dst_relname,
                                  const copy_options* x,
                                  const struct stat* src_status,
                                  const struct stat* dst_status,
                                  bool command_line_arg);

// Makes DST a hard link to SRC_NAME, following a symbolic source as
// follow_links says for an operand or a directory entry.
bool make_hard_link_to_source(const char* src_name, const char* dst_name,
                              int dst_dirfd, const char* dst_relname,
                              const copy_options* x,
                              const struct stat* src_status,
                              const struct stat* dst_status,
                              bool command_line_arg);
