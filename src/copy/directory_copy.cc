#include "directory_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "attributes.h"
#include "attributes_by_name.h"
#include "copied_files.h"
#include "diagnostics.h"
#include "directory_listing.h"
#include "file_name.h"
#include "format.h"
#include "gettext.h"
#include "quote.h"
#include "reports.h"

namespace {

// Copies every entry of SRC_NAME into DST_NAME. Stops after an entry that
// would be copied into itself: going on could only repeat that.
bool copy_entries(const char* src_name, const char* dst_name, int dst_dirfd,
                  const char* dst_relname, const copy_options* x,
                  const struct stat* src_status, dir_list* ancestors,
                  bool dst_is_new, bool* first_dir_created,
                  bool* copy_into_self) {
  char* entries = list_directory(src_name, list_by_name);
  if (entries == nullptr) {
    report_file_error(_("cannot access %s"), src_name, errno);
    return false;
  }
  // Entries are never operands: links among them are followed only when
  // every link is.
  copy_options entry_options = *x;
  if (entry_options.follow_links == follow_operands)
    entry_options.follow_links = follow_never;
  // A directory being moved across devices: its entries cannot be renamed.
  if (x->moving) entry_options.rename_result = EXDEV;
  dir_list here = {ancestors, src_status->st_ino, src_status->st_dev};
  size_t relname_offset = strlen(dst_name) - strlen(dst_relname);

  bool ok = true;
  for (const char* entry = entries; *entry; entry += strlen(entry) + 1) {
    char* src_entry = join_file_name_or_die(src_name, entry, nullptr);
    char* base;
    char* dst_entry = join_file_name_or_die(dst_name, entry, &base);
    // The entry's relative name is the same tail of its full name as the
    // directory's relative name is of the directory's full name.
    size_t offset = relname_offset;
    if (dst_entry + offset > base) offset = base - dst_entry;
    bool entry_into_self = false;
    ok &= copy_one(src_entry, dst_entry, dst_dirfd, dst_entry + offset,
                   dst_is_new ? 1 : 0, src_status, &here, &entry_options, false,
                   first_dir_created, &entry_into_self, nullptr);
    free(src_entry);
    free(dst_entry);
    if (entry_into_self) {
      *copy_into_self = true;
      break;
    }
  }
  free(entries);
  return ok;
}

}  // namespace

bool is_being_copied(const struct stat* st, const dir_list* ancestors) {
  for (; ancestors != nullptr; ancestors = ancestors->parent)
    if (ancestors->inode == st->st_ino && ancestors->device == st->st_dev)
      return true;
  return false;
}

bool copy_directory(const char* src_name, const char* dst_name, int dst_dirfd,
                    const char* dst_relname, const copy_options* x,
                    const struct stat* src_status,
                    const struct stat* parent_status, dir_list* ancestors,
                    const struct stat* dst_status, mode_t dst_mode,
                    mode_t omitted_permissions, bool command_line_arg,
                    bool* first_dir_created, bool* copy_into_self) {
  // Met again among the directories being copied: a symbolic link leads
  // back up the tree, and following it would never end.
  if (is_being_copied(src_status, ancestors)) {
    report_file_error(_("cannot copy cyclic symbolic link %s"), src_name, 0);
    return false;
  }
  const char* name = *dst_relname ? dst_relname : ".";
  bool new_dst = dst_status == nullptr;
  struct stat made;
  if (new_dst) {
    if (mkdirat(dst_dirfd, name, dst_mode & 07777 & ~omitted_permissions) != 0) {
      report_file_error(_("cannot create directory %s"), dst_name, errno);
      return false;
    }
    if (fstatat(dst_dirfd, name, &made, AT_SYMLINK_NOFOLLOW) != 0) {
      report_file_error(_("cannot stat %s"), dst_name, errno);
      return false;
    }
    if ((x->new_file_context != nullptr || x->copy_security_context) &&
        !label_new_file(dst_name, x) && x->security_context_required)
      return false;
  } else {
    made = *dst_status;
    // Nothing was withheld from a directory that already existed.
    omitted_permissions = 0;
  }

  // The directory must stay writable and searchable while it is filled.
  bool restore_mode = false;
  mode_t mode_before = made.st_mode;
  if ((made.st_mode & S_IRWXU) != S_IRWXU) {
    if (fchmodat(dst_dirfd, name, (made.st_mode | S_IRWXU) & 07777, 0) != 0) {
      report_file_error(_("setting permissions for %s"), dst_name, errno);
      return false;
    }
    restore_mode = true;
  }

  if (new_dst && x->verbose_output) {
    if (x->moving)
      stream_printf(stdout, _("created directory %s\n"),
                    quote_file_name(dst_name));
    else
      report_copy_line(src_name, dst_name, nullptr);
  }
  // The operand's first new directory is remembered, so that meeting it as
  // a source shows a copy into itself.
  if (new_dst && !*first_dir_created) {
    copied_files_add(dst_relname, made.st_ino, made.st_dev);
    *first_dir_created = true;
  }

  bool ok = true;
  bool other_device =
      parent_status != nullptr && parent_status->st_dev != src_status->st_dev;
  if (!(x->stay_on_device && other_device))
    ok = copy_entries(src_name, dst_name, dst_dirfd, dst_relname, x, src_status,
                      ancestors, new_dst, first_dir_created, copy_into_self);

  // Attributes come last, also after a failed entry, so that the temporary
  // owner bits are taken away again.
  ok &= apply_attributes_by_name(src_name, dst_name, dst_dirfd, dst_relname, x,
                                 src_status, dst_status, new_dst,
                                 made_directory, omitted_permissions,
                                 restore_mode, mode_before, command_line_arg);
  return ok;
}
