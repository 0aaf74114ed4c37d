// The decision sequence for one source, copy_one at the end of this file.
// Each step is a function whose name says what it decides; in order:
//
//   move_by_rename_first             a move is first tried as a plain rename
//   examine_and_settle:
//     examine_source
//     refuse_directory_source
//     source_given_twice
//     examine_destination
//     settle_existing_destination, when a destination stands there:
//       distinct_files               replacing it would not destroy the source
//       overwrite_policy_allows
//       kinds_match
//       not_just_created
//       back_up_or_remove
//     not_through_just_created_link
//     announce
//     hard_link_bookkeeping
//   choose_mode
//   prepare_creation_context
//   move_by_rename_last              a move onto a destination ends as a rename
//   create_by_kind                   directory, link, regular or special file
//
// When the last two, or a link to an earlier copy, fail, undo_failed_copy
// puts a backup made of the destination back under its name.
#include "copy_one.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "attributes.h"
#include "backup_name.h"
#include "copied_files.h"
#include "diagnostics.h"
#include "directory_copy.h"
#include "file_name.h"
#include "file_set.h"
#include "gettext.h"
#include "kept_hard_links.h"
#include "link_modes.h"
#include "memory.h"
#include "move_mode.h"
#include "placement.h"
#include "questions.h"
#include "quote.h"
#include "regular_file.h"
#include "replace_only_older.h"
#include "reports.h"
#include "same_entry.h"
#include "sources_given_twice.h"
#include "non_regular_files.h"

namespace {

// The job and what only this call needs of it.
struct one_copy : copy_job {
  explicit one_copy(const copy_job& job) : copy_job(job) {}
  ~one_copy() { free(backup_name); }
  one_copy(const one_copy&) = delete;
  one_copy& operator=(const one_copy&) = delete;

  bool dst_lstat = false;       // dst_status was taken without following a link
  bool whole = false;           // made unnamed and put in place complete
  bool replaces = false;        // ... over the destination found
  backup_type backup_later = no_backups;  // ... which then goes to a backup
  char* backup_name = nullptr;  // full name of the backup made by this call
  const char* earlier_file = nullptr;  // copied-file memory's earlier copy
  int rename_errno = -1;        // move mode: the first rename's error number
};

// What a step decided: go on with the next, or end the call with a result.
enum class step { go_on, done, failed };

bool result_of(step s) { return s == step::done; }

void report_names(const char* format, const char* first, const char* second) {
  report_formatted_error(0, 0, format, quote_file_name_n(0, first),
                         quote_file_name_n(1, second));
}

bool examine_source(one_copy& c) {
  int flags = c.x->follow_links == follow_never ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(AT_FDCWD, c.src_name, &c.src_status, flags) != 0) {
    report_file_error(_("cannot stat %s"), c.src_name, errno);
    return false;
  }
  return true;
}

bool refuse_directory_source(const one_copy& c) {
  if (!S_ISDIR(c.src_status.st_mode) || c.x->descend_directories) return true;
  report_file_error(c.x->installing ? _("omitting directory %s")
                                    : _("-r not specified; omitting directory %s"),
                    c.src_name, 0);
  return false;
}

// Whether a final symbolic link at the destination is left as it is: the
// destination entry itself is replaced, not the file behind it written.
bool destination_looked_up_without_following(const one_copy& c) {
  const copy_options* x = c.x;
  mode_t src_mode = c.src_status.st_mode;
  return (!S_ISREG(src_mode) &&
          (S_ISDIR(src_mode) || S_ISLNK(src_mode) || !x->copy_specials_as_data)) ||
         moves_source_entry(x) || x->symbolic_link || x->hard_link ||
         x->backup_type != no_backups || x->remove_dest_first;
}

// A destination known to be absent is not looked up.
bool examine_destination(one_copy& c) {
  if (c.new_dst) return true;
  bool nofollow = destination_looked_up_without_following(c);
  if (fstatat(c.dst_dirfd, c.lookup_name(), &c.dst_status,
              nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    c.dst_exists = true;
    c.dst_lstat = nofollow;
    return true;
  }
  if (errno == ENOENT) {
    c.new_dst = true;
    return true;
  }
  // A link loop that will be removed anyway counts as no destination,
  // though not as a new one.
  if (errno == ELOOP && c.x->remove_dest_on_open_failure) return true;
  report_file_error(_("cannot stat %s"), c.dst_name, errno);
  return false;
}

// Whether the copy may replace the destination without destroying the
// source.
bool distinct_files(const one_copy& c) {
  const copy_options* x = c.x;
  if (x->overwrite_policy == overwrite_refuse || x->overwrite_policy == overwrite_skip)
    return true;
  // A link not followed, given onto the file it leads to, would replace
  // that file by a link to itself.
  struct stat target;
  if (S_ISLNK(c.src_status.st_mode) && !S_ISLNK(c.dst_status.st_mode) &&
      stat(c.src_name, &target) == 0 && same_identity(target, c.dst_status)) {
    report_names(_("%s and %s are the same file"), c.src_name, c.dst_name);
    return false;
  }
  if (!same_identity(c.src_status, c.dst_status)) return true;

  struct stat src_lstatus, dst_lstatus;
  if (fstatat(c.dst_dirfd, c.lookup_name(), &dst_lstatus, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(AT_FDCWD, c.src_name, &src_lstatus, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  bool src_link = S_ISLNK(src_lstatus.st_mode);
  bool dst_link = S_ISLNK(dst_lstatus.st_mode);
  bool same = same_identity(src_lstatus, dst_lstatus);
  auto same_entry = [&] {
    return same_entry_name_at(AT_FDCWD, c.src_name, c.dst_dirfd, c.lookup_name());
  };
  // Where the source is the entry itself (moved, linked, or a link not
  // followed), the destination entry being the source entry is always the
  // same file: replacing it would destroy the source.
  if ((moves_source_entry(x) || x->hard_link || x->symbolic_link ||
       x->follow_links == follow_never) &&
      same && same_entry()) {
    report_names(_("%s and %s are the same file"), c.src_name, c.dst_name);
    return false;
  }
  if (src_link && dst_link && x->remove_dest_first) return true;

  bool ok;
  if (x->backup_type != no_backups)
    ok = same ? !same_entry() : !(src_link && !dst_link);
  else
    ok = dst_link || (same && dst_lstatus.st_nlink > 1 && !same_entry()) ||
         (!src_link && !same);
  if (!ok) report_names(_("%s and %s are the same file"), c.src_name, c.dst_name);
  return ok;
}

// A destination left in place counts as done.
step destination_kept(const one_copy& c) {
  keep_unmoved_source(c);
  return step::done;
}

step overwrite_policy_allows(const one_copy& c) {
  const copy_options* x = c.x;
  // A directory destination is never replaced, only filled, so its age
  // decides nothing.
  if (x->replace_only_older && !S_ISDIR(c.src_status.st_mode) &&
      destination_is_not_older(x, c.dst_dirfd, c.lookup_name(), &c.dst_status,
                               &c.src_status))
    return destination_kept(c);
  if (S_ISDIR(c.src_status.st_mode) && !replaces_directories(x)) return step::go_on;
  switch (x->overwrite_policy) {
    case overwrite_refuse:
      report_file_error(_("not replacing %s"), c.dst_name, 0);
      return step::failed;
    case overwrite_skip:
      if (x->debug_report) report_skipped(c.dst_name);
      return destination_kept(c);
    default:
      if (!policy_asks(x, c.dst_dirfd, c.lookup_name(), &c.dst_status) ||
          ask_overwrite(x, c.dst_name, c.dst_dirfd, c.lookup_name(), &c.dst_status))
        return step::go_on;
      if (x->debug_report) report_skipped(c.dst_name);
      return step::failed;
  }
}

bool kinds_match(const one_copy& c) {
  if (backup_clears_any_kind(c.x)) return true;
  bool src_dir = S_ISDIR(c.src_status.st_mode);
  bool dst_dir = S_ISDIR(c.dst_status.st_mode);
  if (refuse_directory_onto_non_directory(c)) return false;
  if (dst_dir && !src_dir) {
    report_file_error(_("cannot overwrite directory %s with non-directory"), c.dst_name, 0);
    return false;
  }
  if (src_dir && !dst_dir) {
    report_names(_("cannot overwrite non-directory %s with directory %s"), c.dst_name,
                 c.src_name);
    return false;
  }
  return true;
}

// Two sources with one final name into one target directory.
bool not_just_created(const one_copy& c) {
  if (c.command_line_arg && c.x->backup_type != numbered_backups &&
      file_set_contains(c.x->made_destinations, c.dst_relname, &c.dst_status)) {
    report_names(_("will not overwrite just-created %s with %s"), c.dst_name, c.src_name);
    return false;
  }
  return true;
}

// Whether NAME's final component is "." or "..", alone or before slashes:
// such a source has no name of its own to back up against.
bool is_dot_or_dotdot(const char* name) {
  const char* base = final_component(name);
  return classify_dots(base, final_component_length(base)) != dot_name::entry;
}

// The source may be the very backup that the backup of the destination
// would replace.
bool backup_would_destroy_source(const one_copy& c) {
  if (c.x->backup_type == numbered_backups) return false;
  const char* suffix = backup_suffix_in_force();
  const char* src_base = final_component(c.src_name);
  const char* dst_base = final_component(c.dst_relname);
  size_t dst_length = strlen(dst_base);
  if (strncmp(src_base, dst_base, dst_length) != 0 ||
      strcmp(src_base + dst_length, suffix) != 0)
    return false;
  size_t rel_length = strlen(c.dst_relname);
  size_t suffix_length = strlen(suffix);
  char* backup = static_cast<char*>(alloc_or_die(rel_length + suffix_length + 1));
  memcpy(backup, c.dst_relname, rel_length);
  memcpy(backup + rel_length, suffix, suffix_length + 1);
  struct stat backup_status;
  bool destroys = fstatat(c.dst_dirfd, backup, &backup_status, 0) == 0 &&
                  same_identity(backup_status, c.src_status);
  free(backup);
  if (destroys) report_names(backup_destroys_source_format(c.x), c.dst_name, c.src_name);
  return destroys;
}

// The destination moves to its backup name.
bool make_backup(one_copy& c) {
  char* relative = rename_to_backup(c.dst_dirfd, c.dst_relname, c.x->backup_type);
  if (relative == nullptr) {
    if (errno != ENOENT) {
      report_file_error(_("cannot backup %s"), c.dst_name, errno);
      return false;
    }
  } else {
    c.backup_name = c.name_beside(relative);
    free(relative);
  }
  c.new_dst = true;  // backed up, or vanished meanwhile
  return true;
}

// Which existing destinations are removed before the copy.
bool removal_wanted(const one_copy& c) {
  const copy_options* x = c.x;
  if (S_ISDIR(c.dst_status.st_mode)) return false;
  if (x->remove_dest_first) return true;
  if (!x->copy_data) return false;
  if (x->keep_hard_links && c.dst_status.st_nlink > 1) return true;
  return x->follow_links == follow_never && !S_ISREG(c.src_status.st_mode);
}

// Whether the work by kind copies into a regular file (rather than making
// a directory, a link or a special file).
bool copies_as_regular_file(const one_copy& c) {
  const copy_options* x = c.x;
  mode_t src_mode = c.src_status.st_mode;
  return !S_ISDIR(src_mode) && !x->symbolic_link && !x->hard_link &&
         (S_ISREG(src_mode) || (x->copy_specials_as_data && !S_ISLNK(src_mode)));
}

bool remove_destination(one_copy& c) {
  if (unlinkat(c.dst_dirfd, c.dst_relname, 0) != 0 && errno != ENOENT) {
    report_file_error(_("cannot remove %s"), c.dst_name, errno);
    return false;
  }
  if (c.x->verbose_output) report_removed(c.dst_name);
  c.new_dst = true;
  return true;
}

// The kind of backup made of what stands at the destination when the
// copy replaces it.
backup_type backup_wanted(const one_copy& c) {
  return is_dot_or_dotdot(c.src_name) ? no_backups : c.x->backup_type;
}

// For a file put in place whole, the old file leaves its name only when
// the complete new one takes it: the backup or removal happens then.
bool replace_at_placement(one_copy& c) {
  if (backup_wanted(c) != no_backups) {
    if (backup_would_destroy_source(c)) return false;
    c.backup_later = c.x->backup_type;
  } else if (!removal_wanted(c)) {
    return true;
  }
  c.replaces = true;
  c.new_dst = true;
  return true;
}

bool back_up_or_remove(one_copy& c) {
  if (c.whole) return replace_at_placement(c);
  if (c.x->backup_type != no_backups && !is_dot_or_dotdot(c.src_name)) {
    if (S_ISDIR(c.dst_status.st_mode)) return true;  // a directory stays as it is
    if (backup_would_destroy_source(c) || !make_backup(c)) return false;
  }
  if (c.backup_name == nullptr && !c.new_dst && removal_wanted(c))
    return remove_destination(c);
  return true;
}

// With a destination standing there: whether the copy may replace it, and
// making room for it.
step settle_existing_destination(one_copy& c) {
  if (!distinct_files(c)) return step::failed;
  step s = overwrite_policy_allows(c);
  if (s != step::go_on) return s;
  if (!kinds_match(c) || !not_just_created(c) || !back_up_or_remove(c))
    return step::failed;
  return step::go_on;
}

// A symbolic link this run made is not written through.
bool not_through_just_created_link(const one_copy& c) {
  const copy_options* x = c.x;
  if (!c.command_line_arg || moves_source_entry(x) || x->backup_type != no_backups ||
      x->made_destinations == nullptr)
    return true;
  // The look-up has just found nothing there.
  if (c.whole && !c.dst_exists) return true;
  struct stat link_status = c.dst_status;
  if (!(c.dst_exists && c.dst_lstat) &&
      fstatat(c.dst_dirfd, c.lookup_name(), &link_status, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  if (S_ISLNK(link_status.st_mode) &&
      file_set_contains(x->made_destinations, c.dst_relname, &link_status)) {
    report_names(_("will not copy %s through just-created symlink %s"), c.src_name,
                 c.dst_name);
    return false;
  }
  return true;
}

void announce(const one_copy& c) {
  // A file put in place whole is announced once it is there; a directory
  // once it is made.
  if (c.whole || announces_itself(c.x) || S_ISDIR(c.src_status.st_mode)) return;
  if (c.x->verbose_output) report_copy_line(c.src_name, c.dst_name, c.backup_name);
}

void undo_failed_copy(const one_copy& c);

// The copied-file memory, for hard links kept among the copies and for
// directories met again.
step hard_link_bookkeeping(one_copy& c) {
  switch (remember_source(c, &c.earlier_file)) {
    case remembered_go_on:
      return step::go_on;
    case remembered_done:
      return step::done;
    case remembered_link_failed:
      undo_failed_copy(c);
      return step::failed;
    default:
      return step::failed;
  }
}

// The new file's mode, and the bits withheld from it until its owner is
// right (a directory's group and other write bits until it is filled).
void choose_mode(one_copy& c) {
  const copy_options* x = c.x;
  c.dst_mode = (x->use_explicit_mode ? x->explicit_mode : c.src_status.st_mode) & 07777;
  if (x->copy_ownership)
    c.omitted_permissions = c.dst_mode & (S_IRWXG | S_IRWXO);
  else if (S_ISDIR(c.src_status.st_mode))
    c.omitted_permissions = c.dst_mode & (S_IWGRP | S_IWOTH);
  else
    c.omitted_permissions = 0;
}

// The regular copy made as a new file without a visible name, and put in
// place complete; with a placement record to fill, the caller puts it in
// place once it has given the file what it needs.
bool copy_whole(one_copy& c) {
  new_file local;
  new_file* f = c.placement_out != nullptr ? c.placement_out : &local;
  f->src_name = c.src_name;
  f->dst_name = c.dst_name;
  f->dir_fd = c.dst_dirfd;
  f->dst_relname = c.dst_relname;
  f->x = c.x;
  f->command_line_arg = c.command_line_arg;
  f->replaces = c.replaces;
  f->old_status = c.dst_status;
  f->backup = c.backup_later;
  if (!copy_regular_file(c, f)) {
    discard_new_file(*f);
    return false;
  }
  if (f != &local) return true;
  bool placed = place_new_file(*f);
  discard_new_file(*f);
  return placed;
}

// Install's road for a regular copy: the file is made unnamed and put in
// place complete (see placement.h). Decided before the destination is
// looked up; a destination known to be absent takes the plain road.
bool made_whole(const one_copy& c) {
  const copy_options* x = c.x;
  return x->installing && x->remove_dest_first && x->copy_data && !c.new_dst &&
         !x->remove_dest_on_open_failure && !moves_source_entry(x) && !x->keep_hard_links &&
         copies_as_regular_file(c);
}

bool create_by_kind(one_copy& c) {
  const copy_options* x = c.x;
  if (S_ISDIR(c.src_status.st_mode)) return copy_directory(c);
  if (x->symbolic_link) return make_symbolic_link_to_source(c);
  if (x->hard_link) return make_hard_link_to_source(c);
  if (!copies_as_regular_file(c)) return make_special_file(c);
  if (c.whole) return copy_whole(c);
  if (!copy_regular_file(c, nullptr)) return false;
  record_made_destination(c);
  return true;
}

// A failed creation puts the backup back in place.
void undo_failed_copy(const one_copy& c) {
  if (c.x->copy_security_context) reset_creation_context();
  if (c.earlier_file == nullptr) copied_files_forget(c.src_status.st_ino, c.src_status.st_dev);
  if (c.backup_name == nullptr) return;
  const char* backup_relname = c.backup_name + c.leading_length();
  if (renameat(c.dst_dirfd, backup_relname, c.dst_dirfd, c.lookup_name()) != 0)
    report_file_error(_("cannot un-backup %s"), c.dst_name, errno);
  else if (c.x->verbose_output)
    report_unbackup(c.backup_name, c.dst_name);
}

// From the examined source to the kind-specific work.
step examine_and_settle(one_copy& c) {
  if (!examine_source(c) || !refuse_directory_source(c)) return step::failed;
  if (c.command_line_arg && source_given_twice(c.x, c.src_name, &c.src_status))
    return step::done;
  c.whole = made_whole(c);
  if (!examine_destination(c)) return step::failed;
  if (c.dst_exists) {
    step s = settle_existing_destination(c);
    if (s != step::go_on) return s;
  } else if (c.whole) {
    // A file that appears at the name before the new one is placed is
    // backed up like one found there now.
    c.backup_later = backup_wanted(c);
  }
  if (!not_through_just_created_link(c)) return step::failed;
  announce(c);
  return hard_link_bookkeeping(c);
}

}  // namespace

bool copy_one(const copy_job& job) {
  one_copy c(job);
  *c.copy_into_self = false;
  move_outcome m = move_by_rename_first(c, &c.rename_errno);
  if (m != move_go_on) return m == move_done;
  step s = examine_and_settle(c);
  if (s != step::go_on) return result_of(s);
  choose_mode(c);
  if (!prepare_creation_context(c.src_name, c.dst_name, c.src_status.st_mode, c.new_dst,
                                c.x))
    return false;
  m = move_by_rename_last(c, c.backup_name, c.rename_errno);
  if (m == move_done) return true;
  if (m == move_go_on && create_by_kind(c)) return true;
  undo_failed_copy(c);
  return false;
}
