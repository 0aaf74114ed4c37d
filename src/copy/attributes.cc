// Stand-in until the attribute step lands: times and the explicit mode.
#include "attributes.h"

#include <errno.h>
#include <sys/stat.h>

#include "diagnostics.h"
#include "gettext.h"
#include "quote.h"

bool apply_attributes_fd(const char*, int, const char* dst_name, int dst_fd,
                         int, const char*, const copy_options* x,
                         const struct stat* src_status, const struct stat*,
                         mode_t, mode_t, mode_t, bool) {
  if (x->copy_timestamps) {
    struct timespec times[2] = {src_status->st_atim, src_status->st_mtim};
    if (futimens(dst_fd, times) != 0)
      report_formatted_error(0, errno, _("preserving times for %s"),
                             quote_file_name(dst_name));
  }
  if (x->use_explicit_mode && fchmod(dst_fd, x->explicit_mode) != 0) {
    report_formatted_error(0, errno, _("setting permissions for %s"),
                           quote_for_message(dst_name));
    return false;
  }
  return true;
}

bool prepare_creation_context(const char*, const char*, mode_t, bool,
                              const copy_options*) {
  return true;
}
