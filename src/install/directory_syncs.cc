#include "directory_syncs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.h"
#include "fd_safety.h"
#include "file_name.h"
#include "gettext.h"
#include "memory.h"
#include "settings.h"
#include "sync_file.h"

namespace {

struct noted_directory {
  int fd;  // path-only
  dev_t dev;
  ino_t ino;
  char* name;  // for messages
};

noted_directory* noted;
int64_t noted_count;
int64_t noted_capacity;
bool noting_failed;

// A run that meets more directories than this syncs the earliest noted
// at once rather than holding a descriptor for each.
constexpr int64_t most_held = 256;

void report_directory_failure(const char* name, int errnum) {
  report_file_error(_("cannot synchronize directory %s"), name, errnum);
}

bool sync_one(noted_directory& d) {
  bool ok = sync_directory(d.fd) == 0;
  if (!ok) report_directory_failure(d.name, errno);
  close(d.fd);
  free(d.name);
  return ok;
}

// Holds the directory NAME (relative to DIR_FD, opened with the extra
// FLAGS) unless it is held already; FULL names it in messages.
void note(int dir_fd, const char* name, int flags, const char* full) {
  int fd = open_at_above_stdio(dir_fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    report_directory_failure(full, errno);
    if (fd >= 0) close(fd);
    noting_failed = true;
    return;
  }
  for (int64_t i = 0; i < noted_count; i++) {
    if (noted[i].dev == st.st_dev && noted[i].ino == st.st_ino) {
      close(fd);
      return;
    }
  }
  if (noted_count == most_held) {
    if (!sync_one(noted[0])) noting_failed = true;
    for (int64_t i = 1; i < noted_count; i++) noted[i - 1] = noted[i];
    noted_count--;
  }
  if (noted_count == noted_capacity)
    noted = static_cast<noted_directory*>(
        grow_array_or_die(noted, &noted_capacity, 1, most_held, sizeof *noted));
  noted[noted_count++] = {fd, st.st_dev, st.st_ino, dup_string_or_die(full)};
}

}  // namespace

void note_entry_directory(int dir_fd, const char* relname, const char* dest) {
  if (!fsync_requested) return;
  char* dir = directory_part_or_die(relname);
  char* full = directory_part_or_die(dest);
  note(dir_fd, dir, 0, full);
  free(dir);
  free(full);
}

void note_made_directory(const char* component, const char* prefix) {
  if (!fsync_requested) return;
  // "." but for a first component with its leading slashes ("/usr").
  char* parent = directory_part_or_die(component);
  char* parent_name = directory_part_or_die(prefix);
  note(AT_FDCWD, parent, 0, parent_name);
  // Just made: never through a link someone put there since.
  note(AT_FDCWD, component, O_NOFOLLOW, prefix);
  free(parent);
  free(parent_name);
}

bool sync_noted_directories() {
  bool ok = !noting_failed;
  noting_failed = false;
  while (noted_count > 0)
    if (!sync_one(noted[--noted_count])) ok = false;
  return ok;
}
