// Stand-in for the decision sequence until the engine lands: copies a
// regular source into a freshly created destination with explicit_mode.
#include "copy_one.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "diagnostics.h"
#include "gettext.h"
#include "quote.h"
#include "safe_io.h"

bool copy_one(const char* src_name, const char* dst_name, int dst_dirfd,
              const char* dst_relname, int, const struct stat*, dir_list*,
              const copy_options* x, bool, bool*, bool* copy_into_self,
              bool*) {
  *copy_into_self = false;
  int in = open(src_name, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    report_formatted_error(0, errno, _("cannot open %s for reading"),
                           quote_file_name(src_name));
    return false;
  }
  if (unlinkat(dst_dirfd, dst_relname, 0) != 0 && errno != ENOENT) {
    report_formatted_error(0, errno, _("cannot remove %s"),
                           quote_file_name(dst_name));
    close(in);
    return false;
  }
  int out = openat(dst_dirfd, dst_relname,
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   x->explicit_mode & 0777);
  if (out < 0) {
    report_formatted_error(0, errno, _("cannot create regular file %s"),
                           quote_file_name(dst_name));
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || write_fully(out, buffer, n) != (size_t) n) {
      report_formatted_error(0, errno, _("error writing %s"),
                             quote_file_name(dst_name));
      ok = false;
      break;
    }
  }
  if (ok && fchmod(out, x->explicit_mode) != 0) ok = false;
  close(out);
  close(in);
  return ok;
}
