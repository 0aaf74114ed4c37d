#include "durability.h"

#include <errno.h>

#include "diagnostics.h"
#include "gettext.h"
#include "settings.h"
#include "sync_file.h"

namespace {

bool report_sync_failure(const char* dest) {
  report_file_error(_("cannot synchronize %s"), dest, errno);
  return false;
}

}  // namespace

bool sync_before_naming(int fd, const char* dest, naming_road road) {
  if (fsync_requested) return sync_file_all(fd) == 0 || report_sync_failure(dest);
  // A new name is no less safe than any program's that does not sync; a
  // rename over the old file the file system itself takes care of. Where
  // the old file is exchanged out, or already gone, nothing does.
  if (road == naming_road::new_name || road == naming_road::rename_over) return true;
  if (sync_file_data(fd) == 0) return true;
  // A file that cannot be synced at all goes as a plain rename would.
  return errno == EINVAL || report_sync_failure(dest);
}

bool sync_finished_file(int fd, const char* dest) {
  return !fsync_requested || sync_file_all(fd) == 0 || report_sync_failure(dest);
}
