#include "same_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "diagnostics.h"
#include "file_name.h"
#include "quote.h"

namespace {

// Status of NAME's directory part relative to DIR; ends the process when it
// cannot be had, since the caller cannot tell the answer otherwise.
void directory_part_status_or_die(int dir, const char* name, struct stat* st) {
  char* dir_part = directory_part_or_die(name);
  if (fstatat(dir, dir_part, st, AT_SYMLINK_NOFOLLOW) != 0)
    die_with_error(1, errno, "%s", quote_file_name(dir_part));
  free(dir_part);
}

}  // namespace

bool same_entry_name_at(int dir1, const char* name1, int dir2, const char* name2) {
  const char* base1 = final_component(name1);
  const char* base2 = final_component(name2);
  size_t length1 = final_component_length(base1);
  size_t length2 = final_component_length(base2);
  if (length1 != length2 || memcmp(base1, base2, length1) != 0) return false;

  struct stat st1, st2;
  directory_part_status_or_die(dir1, name1, &st1);
  directory_part_status_or_die(dir2, name2, &st2);
  return st1.st_ino == st2.st_ino && st1.st_dev == st2.st_dev;
}

bool same_entry_name(const char* name1, const char* name2) {
  return same_entry_name_at(AT_FDCWD, name1, AT_FDCWD, name2);
}
