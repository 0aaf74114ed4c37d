#include "directory_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "attributes.h"
#include "attributes_by_name.h"
#include "copied_files.h"
#include "copy_one.h"
#include "diagnostics.h"
#include "directory_listing.h"
#include "file_name.h"
#include "format.h"
#include "gettext.h"
#include "move_mode.h"
#include "quote.h"
#include "reports.h"

namespace {

// Copies every entry of the job's source into its destination. Stops
// after an entry that would be copied into itself: going on could only
// repeat that.
bool copy_entries(const copy_job& job, bool dst_is_new) {
  char* entries = list_directory(job.src_name, list_by_name);
  if (entries == nullptr) {
    report_file_error(_("cannot access %s"), job.src_name, errno);
    return false;
  }
  // Entries are never operands: links among them are followed only when
  // every link is.
  copy_options entry_options = *job.x;
  if (entry_options.follow_links == follow_operands)
    entry_options.follow_links = follow_never;
  entries_cannot_be_renamed(&entry_options);
  dir_list here = {job.ancestors, job.src_status.st_ino, job.src_status.st_dev};
  size_t relname_offset = job.leading_length();

  bool ok = true;
  for (const char* entry = entries; *entry; entry += strlen(entry) + 1) {
    char* src_entry = join_file_name_or_die(job.src_name, entry, nullptr);
    char* base;
    char* dst_entry = join_file_name_or_die(job.dst_name, entry, &base);
    // The entry's relative name is the same tail of its full name as the
    // directory's relative name is of the directory's full name.
    size_t offset = relname_offset;
    if (dst_entry + offset > base) offset = base - dst_entry;
    bool entry_into_self = false;
    copy_job entry_job;
    entry_job.src_name = src_entry;
    entry_job.dst_name = dst_entry;
    entry_job.dst_dirfd = job.dst_dirfd;
    entry_job.dst_relname = dst_entry + offset;
    entry_job.x = &entry_options;
    entry_job.new_dst = dst_is_new;
    entry_job.parent_status = &job.src_status;
    entry_job.ancestors = &here;
    entry_job.first_dir_created = job.first_dir_created;
    entry_job.copy_into_self = &entry_into_self;
    ok &= copy_one(entry_job);
    free(src_entry);
    free(dst_entry);
    if (entry_into_self) {
      *job.copy_into_self = true;
      break;
    }
  }
  free(entries);
  return ok;
}

// Makes the destination directory; its status goes to MADE.
bool make_directory(const copy_job& job, struct stat* made) {
  const char* name = job.lookup_name();
  if (mkdirat(job.dst_dirfd, name, job.dst_mode & 07777 & ~job.omitted_permissions) != 0) {
    report_file_error(_("cannot create directory %s"), job.dst_name, errno);
    return false;
  }
  if (fstatat(job.dst_dirfd, name, made, AT_SYMLINK_NOFOLLOW) != 0) {
    report_file_error(_("cannot stat %s"), job.dst_name, errno);
    return false;
  }
  return label_as_asked(job.dst_name, job.x);
}

void announce_directory(const copy_job& job) {
  if (announces_itself(job.x))
    stream_printf(stdout, _("created directory %s\n"), quote_file_name(job.dst_name));
  else
    report_copy_line(job.src_name, job.dst_name, nullptr);
}

}  // namespace

bool is_being_copied(const struct stat* st, const dir_list* ancestors) {
  for (; ancestors != nullptr; ancestors = ancestors->parent)
    if (ancestors->inode == st->st_ino && ancestors->device == st->st_dev) return true;
  return false;
}

bool copy_directory(const copy_job& job) {
  const copy_options* x = job.x;
  // Met again among the directories being copied: a symbolic link leads
  // back up the tree, and following it would never end.
  if (is_being_copied(&job.src_status, job.ancestors)) {
    report_file_error(_("cannot copy cyclic symbolic link %s"), job.src_name, 0);
    return false;
  }
  made_file made = {.kind = made_directory, .new_dst = job.new_dst || !job.dst_exists};
  struct stat dir_status;
  if (made.new_dst) {
    if (!make_directory(job, &dir_status)) return false;
    made.omitted_permissions = job.omitted_permissions;
  } else {
    // Nothing was withheld from a directory that already existed.
    dir_status = job.dst_status;
  }

  // The directory must stay writable and searchable while it is filled.
  made.mode_before = dir_status.st_mode;
  if ((dir_status.st_mode & S_IRWXU) != S_IRWXU) {
    if (fchmodat(job.dst_dirfd, job.lookup_name(), (dir_status.st_mode | S_IRWXU) & 07777,
                 0) != 0) {
      report_file_error(_("setting permissions for %s"), job.dst_name, errno);
      return false;
    }
    made.restore_mode = true;
  }

  if (made.new_dst && x->verbose_output) announce_directory(job);
  // The operand's first new directory is remembered, so that meeting it as
  // a source shows a copy into itself.
  if (made.new_dst && !*job.first_dir_created) {
    copied_files_add(job.dst_relname, dir_status.st_ino, dir_status.st_dev);
    *job.first_dir_created = true;
  }

  bool ok = true;
  bool other_device =
      job.parent_status != nullptr && job.parent_status->st_dev != job.src_status.st_dev;
  if (!(x->stay_on_device && other_device)) ok = copy_entries(job, made.new_dst);

  // Attributes come last, also after a failed entry, so that the temporary
  // owner bits are taken away again.
  return apply_attributes_by_name(job, made) && ok;
}
