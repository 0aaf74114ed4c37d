// One source to be copied to one destination: the names, the record, what
// the engine found out about both files, and what it tells its caller.
// Every step of the engine works on one of these.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "copy_options.h"

struct new_file;

// A directory being copied, innermost first; used to refuse cycles.
struct dir_list {
  dir_list* parent;
  uint64_t inode;
  uint64_t device;
};

// The name to look RELNAME up by: an empty relative name is the directory
// itself.
inline const char* lookup_name(const char* relname) {
  return *relname != '\0' ? relname : ".";
}

struct copy_job {
  const char* src_name = nullptr;
  const char* dst_name = nullptr;  // full, for messages
  int dst_dirfd = AT_FDCWD;
  const char* dst_relname = nullptr;  // DST_NAME's tail, relative to DST_DIRFD
  const copy_options* x = nullptr;
  bool command_line_arg = false;  // an operand, not a directory entry

  struct stat src_status = {};
  struct stat dst_status = {};
  bool dst_exists = false;  // dst_status holds the status found at the start
  // The destination is absent and will be made. Set on entry when the
  // caller knows it to be absent: it is then not looked up.
  bool new_dst = false;
  mode_t dst_mode = 0;      // the mode the new file is to have
  mode_t omitted_permissions = 0;  // withheld until the owner is right

  // Directory copies: the source directory holding this entry (null for an
  // operand) and the directories being copied around it.
  const struct stat* parent_status = nullptr;
  dir_list* ancestors = nullptr;

  // Out-flags. FIRST_DIR_CREATED is shared by an operand's whole tree;
  // copy_path supplies it, and COPY_INTO_SELF where its caller gives none.
  // RENAME_SUCCEEDED may be null.
  bool* first_dir_created = nullptr;
  bool* copy_into_self = nullptr;
  bool* rename_succeeded = nullptr;
  // Where a regular copy of the operand is left, complete but not yet under
  // its destination's name (see placement.h); null: the engine puts it in
  // place itself.
  new_file* placement_out = nullptr;

  const char* lookup_name() const { return ::lookup_name(dst_relname); }

  // Length of DST_NAME's leading part, the text before DST_RELNAME.
  size_t leading_length() const;

  // New string (release with free) naming RELNAME, relative to DST_DIRFD,
  // the way DST_NAME names the destination: the leading part, then RELNAME.
  char* name_beside(const char* relname) const;
};

// For an operand, what now stands at the destination (looked up without
// following a final link) enters the record's made_destinations, when the
// record has that set.
void record_made_destination(const copy_job& job);

// The same for any destination DST_NAME whose tail is DST_RELNAME.
char* name_beside(const char* dst_name, const char* dst_relname, const char* relname);

// Whether A and B are the status of one file.
inline bool same_identity(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}
