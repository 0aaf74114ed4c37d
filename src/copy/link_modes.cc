#include "link_modes.h"

#include <fcntl.h>
#include <stdlib.h>

#include "attributes_by_name.h"
#include "diagnostics.h"
#include "file_name.h"
#include "force_link.h"
#include "gettext.h"
#include "hard_link.h"
#include "kept_hard_links.h"
#include "quote.h"

namespace {

// Whether DST_NAME's directory is the current directory, so that a
// relative target means there what it means here.
bool in_current_directory(const char* dst_name) {
  if (directory_part_length(dst_name) == 0) return true;
  char* dir = directory_part_or_die(dst_name);
  struct stat here, there;
  bool same = stat(".", &here) == 0 && stat(dir, &there) == 0 &&
              here.st_ino == there.st_ino && here.st_dev == there.st_dev;
  free(dir);
  return same;
}

}  // namespace

bool make_symbolic_link_to_source(const char* src_name, const char* dst_name,
                                  int dst_dirfd, const char* dst_relname,
                                  const copy_options* x,
                                  const struct stat* src_status,
                                  const struct stat* dst_status,
                                  bool command_line_arg) {
  if (src_name[0] != '/' && !in_current_directory(dst_name)) {
    report_file_error(_("%s: can make relative symbolic links only in current directory"),
                      dst_name, 0);
    return false;
  }
  const char* name = *dst_relname ? dst_relname : ".";
  int result = symlink_over_at(src_name, dst_dirfd, name,
                               x->remove_dest_on_open_failure, -1);
  if (result > 0) {
    report_formatted_error(0, result, _("cannot create symbolic link %s to %s"),
                           quote_file_name_n(0, dst_name),
                           quote_file_name_n(1, src_name));
    return false;
  }
  return apply_attributes_by_name(src_name, dst_name, dst_dirfd, dst_relname,
                                  x, src_status, dst_status, true,
                                  made_symbolic_link, 0, false, 0,
                                  command_line_arg);
}

bool make_hard_link_to_source(const char* src_name, const char* dst_name,
                              int dst_dirfd, const char* dst_relname,
                              const copy_options* x,
                              const struct stat* src_status,
                              const struct stat* dst_status,
                              bool command_line_arg) {
  bool follow = follows_links_for(x, command_line_arg);
  bool replace =
      x->remove_dest_on_open_failure || x->overwrite_policy == overwrite_ask;
  if (!hard_link_destination(src_name, AT_FDCWD, src_name, dst_name, dst_dirfd,
                             dst_relname, replace, x->verbose_output, follow))
    return false;
  return apply_attributes_by_name(src_name, dst_name, dst_dirfd, dst_relname,
                                  x, src_status, dst_status, true,
                                  made_hard_link, 0, false, 0,
                                  command_line_arg);
}
