#include "kept_hard_links.h"

#include <fcntl.h>
#include <stdlib.h>

#include "attributes_by_name.h"
#include "copied_files.h"
#include "diagnostics.h"
#include "directory_copy.h"
#include "gettext.h"
#include "hard_link.h"
#include "quote.h"

namespace {

// EARLIER (relative to DST_DIRFD) names the source itself: the source is a
// directory this run made as a destination.
bool names_source(int dst_dirfd, const char* earlier, const struct stat* src) {
  struct stat st;
  return fstatat(dst_dirfd, *earlier ? earlier : ".", &st,
                 AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_ino == src->st_ino && st.st_dev == src->st_dev;
}

remembered_outcome remember_directory(const char* src_name,
                                      const char* dst_name, int dst_dirfd,
                                      const char* dst_relname,
                                      const struct stat* src_status,
                                      const dir_list* ancestors,
                                      bool command_line_arg,
                                      bool* copy_into_self,
                                      const char** earlier) {
  *earlier = command_line_arg
                 ? copied_files_add(dst_relname, src_status->st_ino,
                                    src_status->st_dev)
                 : copied_files_find(src_status->st_ino, src_status->st_dev);
  if (*earlier == nullptr || is_being_copied(src_status, ancestors))
    return remembered_go_on;  // a cycle is refused by the directory copy
  if (names_source(dst_dirfd, *earlier, src_status)) {
    report_formatted_error(0, 0, _("cannot copy a directory, %s, into itself, %s"),
                           quote_file_name_n(0, operand_source_name),
                           quote_file_name_n(1, operand_dest_name));
    *copy_into_self = true;
    return remembered_failed;
  }
  if (command_line_arg) {
    report_file_error(_("warning: source directory %s specified more than once"), src_name, 0);
    return remembered_done;
  }
  char* shown = name_beside_destination(dst_name, dst_relname, *earlier);
  report_formatted_error(0, 0, _("will not create hard link %s to directory %s"),
                         quote_file_name_n(0, dst_name),
                         quote_file_name_n(1, shown));
  free(shown);
  return remembered_failed;
}

}  // namespace

bool follows_links_for(const copy_options* x, bool command_line_arg) {
  return x->follow_links == follow_always ||
         (command_line_arg && x->follow_links == follow_operands);
}

remembered_outcome remember_source(const char* src_name, const char* dst_name,
                                   int dst_dirfd, const char* dst_relname,
                                   const copy_options* x,
                                   const struct stat* src_status,
                                   const struct stat* dst_status,
                                   const dir_list* ancestors,
                                   bool command_line_arg, bool* copy_into_self,
                                   const char** earlier) {
  *earlier = nullptr;
  if (S_ISDIR(src_status->st_mode)) {
    if (!x->descend_directories) return remembered_go_on;
    return remember_directory(src_name, dst_name, dst_dirfd, dst_relname,
                              src_status, ancestors, command_line_arg,
                              copy_into_self, earlier);
  }
  if (!x->keep_hard_links) return remembered_go_on;
  if (src_status->st_nlink <= 1 && !follows_links_for(x, command_line_arg))
    return remembered_go_on;
  *earlier = copied_files_add(dst_relname, src_status->st_ino,
                              src_status->st_dev);
  if (*earlier == nullptr) return remembered_go_on;
  if (!hard_link_destination(nullptr, dst_dirfd, *earlier, dst_name, dst_dirfd,
                             dst_relname, true, x->verbose_output, false))
    return remembered_link_failed;
  return apply_attributes_by_name(src_name, dst_name, dst_dirfd, dst_relname,
                                  x, src_status, dst_status, true,
                                  made_hard_link, 0, false, 0,
                                  command_line_arg)
             ? remembered_done
             : remembered_link_failed;
}
