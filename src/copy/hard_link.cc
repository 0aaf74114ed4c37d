#include "hard_link.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "diagnostics.h"
#include "force_link.h"
#include "gettext.h"
#include "memory.h"
#include "quote.h"
#include "reports.h"

char* name_beside_destination(const char* dst_name, const char* dst_relname,
                              const char* relname) {
  size_t full = strlen(dst_name), tail = strlen(dst_relname);
  size_t leading = full > tail ? full - tail : 0;
  size_t rest = strlen(relname);
  char* shown = static_cast<char*>(alloc_or_die(leading + rest + 1));
  memcpy(shown, dst_name, leading);
  memcpy(shown + leading, relname, rest + 1);
  return shown;
}

bool hard_link_destination(const char* src_name, int src_dirfd,
                           const char* src_relname, const char* dst_name,
                           int dst_dirfd, const char* dst_relname,
                           bool replace, bool verbose, bool follow) {
  const char* name = *dst_relname ? dst_relname : ".";
  int result = link_over_at(src_dirfd, src_relname, dst_dirfd, name,
                            follow ? AT_SYMLINK_FOLLOW : 0, replace, -1);
  if (result == 0) return true;
  if (result < 0) {
    if (verbose) report_removed(dst_name);
    return true;
  }
  // Without a full name the source is relative to the destination's
  // directory: show it with the destination's leading part.
  char* shown = src_name == nullptr
                    ? name_beside_destination(dst_name, dst_relname, src_relname)
                    : nullptr;
  report_formatted_error(0, result, _("cannot create hard link %s to %s"),
                         quote_file_name_n(0, dst_name),
                         quote_file_name_n(1, shown ? shown : src_name));
  free(shown);
  return false;
}
