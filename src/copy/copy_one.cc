// The decision sequence for one source: examine it, look at what stands at
// the destination, decide whether the copy may go ahead, deal with an
// existing destination, announce, create, record, and put a backup back
// when the creation failed.
//
// Branches marked "Mode branch" belong to settings that install never
// selects (moving, directories, links, special files, ...); each marks the
// place where that mode's work is called.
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
#include "force_link.h"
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
#include "special_files.h"

namespace {

// The working values of one copy_one call.
struct one_copy {
  const char* src_name = nullptr;
  const char* dst_name = nullptr;
  int dst_dirfd = AT_FDCWD;
  const char* dst_relname = nullptr;
  const char* lookup_name = nullptr;  // the relative name, or "." when empty
  const copy_options* x = nullptr;
  bool command_line_arg = false;
  struct stat src_status = {};
  struct stat dst_status = {};
  bool dst_exists = false;     // dst_status holds the destination's status
  bool dst_lstat = false;      // ... taken without following a final link
  bool new_dst = false;        // the destination is absent and will be made
  bool whole = false;          // made unnamed and put in place complete
  bool replaces = false;       // ... over the destination found
  backup_type backup_later = no_backups;  // ... which then goes to a backup
  char* backup_name = nullptr; // full name of the backup made by this call
  const char* earlier_file = nullptr;  // copied-file memory's earlier copy
  mode_t dst_mode = 0;
  mode_t omitted_permissions = 0;
  int rename_errno = -1;       // move mode: the first rename's error number
  const struct stat* parent_status = nullptr;
  dir_list* ancestors = nullptr;
  bool* first_dir_created = nullptr;
  bool* copy_into_self = nullptr;
  bool* rename_succeeded = nullptr;
};

// What a step decided: go on with the next, or end the call with a result.
enum class step { go_on, done, failed };

// The per-call record the engine's other parts take, as this call has it.
copy_job job_of(const one_copy& c) {
  copy_job job;
  job.src_name = c.src_name;
  job.dst_name = c.dst_name;
  job.dst_dirfd = c.dst_dirfd;
  job.dst_relname = c.dst_relname;
  job.x = c.x;
  job.command_line_arg = c.command_line_arg;
  job.src_status = c.src_status;
  job.dst_status = c.dst_status;
  job.dst_exists = c.dst_exists;
  job.new_dst = c.new_dst;
  job.dst_mode = c.dst_mode;
  job.omitted_permissions = c.omitted_permissions;
  job.parent_status = c.parent_status;
  job.ancestors = c.ancestors;
  job.first_dir_created = c.first_dir_created;
  job.copy_into_self = c.copy_into_self;
  job.rename_succeeded = c.rename_succeeded;
  return job;
}

void report_names(const char* format, const char* first, const char* second) {
  report_formatted_error(0, 0, format, quote_file_name_n(0, first),
                         quote_file_name_n(1, second));
}

// Step 2.
bool examine_source(one_copy& c) {
  int flags = c.x->follow_links == follow_never ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(AT_FDCWD, c.src_name, &c.src_status, flags) != 0) {
    report_file_error(_("cannot stat %s"), c.src_name, errno);
    return false;
  }
  return true;
}

// Step 3.
bool refuse_directory_source(const one_copy& c) {
  if (!S_ISDIR(c.src_status.st_mode) || c.x->descend_directories) return true;
  report_file_error(c.x->installing ? _("omitting directory %s")
                              : _("-r not specified; omitting directory %s"),
              c.src_name, 0);
  return false;
}

// Step 4.
step operand_bookkeeping(one_copy& c) {
  if (c.command_line_arg && source_given_twice(c.x, c.src_name, &c.src_status))
    return step::done;
  return step::go_on;
}

// Step 5: whether a final symbolic link at the destination is followed.
bool destination_looked_up_without_following(const one_copy& c) {
  const copy_options* x = c.x;
  mode_t src_mode = c.src_status.st_mode;
  return (!S_ISREG(src_mode) &&
          (S_ISDIR(src_mode) || S_ISLNK(src_mode) || !x->copy_specials_as_data)) ||
         x->moving || x->symbolic_link || x->hard_link ||
         x->backup_type != no_backups || x->remove_dest_first;
}

// Step 5.
bool examine_destination(one_copy& c, int nonexistent_dst) {
  if (nonexistent_dst > 0) {
    c.new_dst = true;
    return true;
  }
  bool nofollow = destination_looked_up_without_following(c);
  if (fstatat(c.dst_dirfd, c.lookup_name, &c.dst_status,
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

// Step 6: whether the copy may replace the destination without destroying
// the source.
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
  if (fstatat(c.dst_dirfd, c.lookup_name, &dst_lstatus, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(AT_FDCWD, c.src_name, &src_lstatus, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  bool src_link = S_ISLNK(src_lstatus.st_mode);
  bool dst_link = S_ISLNK(dst_lstatus.st_mode);
  // Where the source is the entry itself (moved, linked, or a link not
  // followed), the destination entry being the source entry is always the
  // same file: replacing it would destroy the source.
  if ((x->moving || x->hard_link || x->symbolic_link ||
       x->follow_links == follow_never) &&
      same_identity(src_lstatus, dst_lstatus) &&
      same_entry_name_at_or_die(AT_FDCWD, c.src_name, c.dst_dirfd, c.lookup_name)) {
    report_names(_("%s and %s are the same file"), c.src_name, c.dst_name);
    return false;
  }
  if (src_link && dst_link && x->remove_dest_first) return true;

  bool same = same_identity(src_lstatus, dst_lstatus);
  bool ok;
  if (x->backup_type != no_backups) {
    ok = same ? !same_entry_name_at_or_die(AT_FDCWD, c.src_name, c.dst_dirfd, c.lookup_name)
              : !(src_link && !dst_link);
  } else {
    ok = dst_link ||
         (same && dst_lstatus.st_nlink > 1 &&
          !same_entry_name_at_or_die(AT_FDCWD, c.src_name, c.dst_dirfd, c.lookup_name)) ||
         (!src_link && !same);
  }
  if (!ok) report_names(_("%s and %s are the same file"), c.src_name, c.dst_name);
  return ok;
}

// A destination left in place counts as done. A source that is not moved
// then shows as renamed, so that a caller that removes sources after a
// copy keeps it.
step destination_kept(const one_copy& c) {
  if (c.x->moving && c.rename_succeeded != nullptr) *c.rename_succeeded = true;
  return step::done;
}

// Step 7.
step overwrite_policy_allows(const one_copy& c) {
  const copy_options* x = c.x;
  // A directory destination is never replaced, only filled, so its age
  // decides nothing.
  if (x->replace_only_older && !S_ISDIR(c.src_status.st_mode) &&
      destination_is_not_older(x, c.dst_dirfd, c.lookup_name, &c.dst_status,
                               &c.src_status))
    return destination_kept(c);
  if (!x->moving && S_ISDIR(c.src_status.st_mode)) return step::go_on;
  switch (x->overwrite_policy) {
    case overwrite_refuse:
      report_file_error(_("not replacing %s"), c.dst_name, 0);
      return step::failed;
    case overwrite_skip:
      if (x->debug_report) report_skipped(c.dst_name);
      return destination_kept(c);
    default:
      if (!policy_asks(x, c.dst_dirfd, c.lookup_name, &c.dst_status) ||
          ask_overwrite(x, c.dst_name, c.dst_dirfd, c.lookup_name, &c.dst_status))
        return step::go_on;
      if (x->debug_report) report_skipped(c.dst_name);
      return step::failed;
  }
}

// Step 8.
bool kinds_match(const one_copy& c) {
  // A destination that is backed up away may be of any kind.
  if (c.x->moving && c.x->backup_type != no_backups) return true;
  bool src_dir = S_ISDIR(c.src_status.st_mode);
  bool dst_dir = S_ISDIR(c.dst_status.st_mode);
  if (c.x->moving && src_dir && !dst_dir) {
    report_names(_("cannot move directory onto non-directory: %s -> %s"), c.src_name,
                 c.dst_name);
    return false;
  }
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

// Step 9: two sources with one final name into one target directory.
bool not_just_created(const one_copy& c) {
  if (c.command_line_arg && c.x->backup_type != numbered_backups &&
      file_set_contains(c.x->made_destinations, c.dst_relname, &c.dst_status)) {
    report_names(_("will not overwrite just-created %s with %s"), c.dst_name, c.src_name);
    return false;
  }
  return true;
}

// Whether NAME's final component is "." or "..", alone or before slashes.
bool is_dot_or_dotdot(const char* name) {
  const char* base = final_component(name);
  return classify_dots(base, final_component_length(base)) != dot_name::entry;
}

// Step 10.1.3: the source may be the very backup that the backup of the
// destination would replace.
bool backup_would_destroy_source(const one_copy& c) {
  if (c.x->backup_type == numbered_backups) return false;
  const char* backup_suffix = backup_suffix_in_force();
  const char* src_base = final_component(c.src_name);
  const char* dst_base = final_component(c.dst_relname);
  size_t dst_length = strlen(dst_base);
  if (strncmp(src_base, dst_base, dst_length) != 0 ||
      strcmp(src_base + dst_length, backup_suffix) != 0)
    return false;
  size_t rel_length = strlen(c.dst_relname);
  size_t suffix_length = strlen(backup_suffix);
  char* backup = static_cast<char*>(alloc_or_die(rel_length + suffix_length + 1));
  memcpy(backup, c.dst_relname, rel_length);
  memcpy(backup + rel_length, backup_suffix, suffix_length + 1);
  struct stat backup_status;
  bool destroys = fstatat(c.dst_dirfd, backup, &backup_status, 0) == 0 &&
                  same_identity(backup_status, c.src_status);
  free(backup);
  if (destroys)
    report_names(c.x->moving ? _("backing up %s might destroy source;  %s not moved")
                             : _("backing up %s might destroy source;  %s not copied"),
                 c.dst_name, c.src_name);
  return destroys;
}

// Step 10.1.4: the destination moves to its backup name.
bool make_backup(one_copy& c) {
  char* relative = rename_to_backup(c.dst_dirfd, c.dst_relname, c.x->backup_type);
  if (relative == nullptr) {
    if (errno != ENOENT) {
      report_file_error(_("cannot backup %s"), c.dst_name, errno);
      return false;
    }
  } else {
    size_t leading = strlen(c.dst_name) - strlen(c.dst_relname);
    size_t length = strlen(relative);
    c.backup_name = static_cast<char*>(alloc_or_die(leading + length + 1));
    memcpy(c.backup_name, c.dst_name, leading);
    memcpy(c.backup_name + leading, relative, length + 1);
    free(relative);
  }
  c.new_dst = true;  // backed up, or vanished meanwhile
  return true;
}

// Step 10.2: which existing destinations are removed before the copy.
bool removal_wanted(const one_copy& c) {
  const copy_options* x = c.x;
  if (S_ISDIR(c.dst_status.st_mode)) return false;
  if (x->remove_dest_first) return true;
  if (!x->copy_data) return false;
  if (x->keep_hard_links && c.dst_status.st_nlink > 1) return true;
  return x->follow_links == follow_never && !S_ISREG(c.src_status.st_mode);
}

// Whether step 15 copies into a regular file (rather than making a
// directory, a link or a special file).
bool copies_as_regular_file(const one_copy& c) {
  const copy_options* x = c.x;
  mode_t src_mode = c.src_status.st_mode;
  return !S_ISDIR(src_mode) && !x->symbolic_link && !x->hard_link &&
         (S_ISREG(src_mode) || (x->copy_specials_as_data && !S_ISLNK(src_mode)));
}

// Step 10.2.
bool remove_destination(one_copy& c) {
  if (unlinkat(c.dst_dirfd, c.dst_relname, 0) != 0 && errno != ENOENT) {
    report_file_error(_("cannot remove %s"), c.dst_name, errno);
    return false;
  }
  if (c.x->verbose_output) report_removed(c.dst_name);
  c.new_dst = true;
  return true;
}

// Step 10.
bool back_up_or_remove(one_copy& c) {
  if (c.whole) {
    // The old file leaves its name only when the complete new one takes
    // it: the backup or removal happens at the placement.
    if (c.x->backup_type != no_backups && !is_dot_or_dotdot(c.src_name)) {
      if (backup_would_destroy_source(c)) return false;
      c.backup_later = c.x->backup_type;
    } else if (!removal_wanted(c)) {
      return true;
    }
    c.replaces = true;
    c.new_dst = true;
    return true;
  }
  if (c.x->backup_type != no_backups && !is_dot_or_dotdot(c.src_name)) {
    if (S_ISDIR(c.dst_status.st_mode)) return true;  // a directory stays as it is
    if (backup_would_destroy_source(c)) return false;
    if (!make_backup(c)) return false;
  }
  if (c.backup_name == nullptr && !c.new_dst && removal_wanted(c))
    return remove_destination(c);
  return true;
}

// Step 11: a symbolic link this run made is not written through.
bool not_through_just_created_link(const one_copy& c) {
  const copy_options* x = c.x;
  if (!c.command_line_arg || x->moving || x->backup_type != no_backups ||
      x->made_destinations == nullptr)
    return true;
  // The look-up has just found nothing there.
  if (c.whole && !c.dst_exists) return true;
  struct stat link_status = c.dst_status;
  if (!(c.dst_exists && c.dst_lstat) &&
      fstatat(c.dst_dirfd, c.lookup_name, &link_status, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  if (S_ISLNK(link_status.st_mode) &&
      file_set_contains(x->made_destinations, c.dst_relname, &link_status)) {
    report_names(_("will not copy %s through just-created symlink %s"), c.src_name,
                 c.dst_name);
    return false;
  }
  return true;
}

// Step 12.
void announce(const one_copy& c) {
  // A file put in place whole is announced once it is there.
  if (c.whole) return;
  if (c.x->verbose_output && !c.x->moving && !S_ISDIR(c.src_status.st_mode))
    report_copy_line(c.src_name, c.dst_name, c.backup_name);
}

void undo_failed_copy(const one_copy& c);

// Step 13: the copied-file memory, for hard links kept among the copies and
// for directories met again.
step hard_link_bookkeeping(one_copy& c) {
  switch (remember_source(job_of(c), &c.earlier_file)) {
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

// Step 14.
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

// Step 15.3: the new file joins the made destinations.
void record_made_destination(const one_copy& c) {
  if (!c.command_line_arg || c.x->made_destinations == nullptr) return;
  struct stat made;
  if (fstatat(c.dst_dirfd, c.lookup_name, &made, AT_SYMLINK_NOFOLLOW) == 0)
    file_set_add(c.x->made_destinations, c.dst_relname, &made);
}

// The regular copy made as a new file without a visible name, and put in
// place complete; with a placement record to fill, the caller puts it in
// place once it has given the file what it needs.
bool copy_whole(one_copy& c) {
  new_file local;
  new_file* f = c.x->placement_out != nullptr ? c.x->placement_out : &local;
  f->src_name = c.src_name;
  f->dst_name = c.dst_name;
  f->dir_fd = c.dst_dirfd;
  f->dst_relname = c.dst_relname;
  f->x = c.x;
  f->command_line_arg = c.command_line_arg;
  f->replaces = c.replaces;
  f->old_status = c.dst_status;
  f->backup = c.backup_later;
  if (!copy_regular_file(c.src_name, c.dst_name, c.dst_dirfd, c.dst_relname, c.x,
                         &c.src_status, c.dst_mode, c.omitted_permissions, &c.new_dst, f)) {
    discard_new_file(*f);
    return false;
  }
  if (f != &local) return true;
  bool placed = place_new_file(*f);
  discard_new_file(*f);
  return placed;
}

// Install's road for a regular copy: the file is made unnamed and put in
// place complete (see placement.h).
bool made_whole(const one_copy& c, int nonexistent_dst) {
  const copy_options* x = c.x;
  return x->installing && x->remove_dest_first && x->copy_data && nonexistent_dst <= 0 &&
         !x->remove_dest_on_open_failure && !x->moving && !x->keep_hard_links &&
         copies_as_regular_file(c);
}

// Step 15.2: the work by kind.
bool create_by_kind(one_copy& c) {
  const copy_options* x = c.x;
  mode_t src_mode = c.src_status.st_mode;
  if (S_ISDIR(src_mode)) return copy_directory(job_of(c));
  if (x->symbolic_link) return make_symbolic_link_to_source(job_of(c));
  if (x->hard_link) return make_hard_link_to_source(job_of(c));
  if (S_ISREG(src_mode) || (x->copy_specials_as_data && !S_ISLNK(src_mode))) {
    if (c.whole) return copy_whole(c);
    if (!copy_regular_file(c.src_name, c.dst_name, c.dst_dirfd, c.dst_relname, x,
                           &c.src_status, c.dst_mode, c.omitted_permissions, &c.new_dst))
      return false;
    record_made_destination(c);
    return true;
  }
  return make_special_file(job_of(c));
}

// Step 16: a failed creation puts the backup back in place.
void undo_failed_copy(const one_copy& c) {
  if (c.x->copy_security_context) reset_creation_context();
  if (c.earlier_file == nullptr)
    copied_files_forget(c.src_status.st_ino, c.src_status.st_dev);
  if (c.backup_name == nullptr) return;
  const char* backup_relname =
      c.backup_name + (strlen(c.dst_name) - strlen(c.dst_relname));
  if (renameat(c.dst_dirfd, backup_relname, c.dst_dirfd, c.lookup_name) != 0)
    report_file_error(_("cannot un-backup %s"), c.dst_name, errno);
  else if (c.x->verbose_output)
    report_unbackup(c.backup_name, c.dst_name);
}

bool result_of(step s) { return s == step::done; }

}  // namespace

bool copy_one(const char* src_name, const char* dst_name, int dst_dirfd,
              const char* dst_relname, int nonexistent_dst,
              const struct stat* parent_status, dir_list* ancestors,
              const copy_options* x, bool command_line_arg,
              bool* first_dir_created_per_command_line_arg,
              bool* copy_into_self, bool* rename_succeeded) {
  one_copy c;
  c.src_name = src_name;
  c.dst_name = dst_name;
  c.dst_dirfd = dst_dirfd;
  c.dst_relname = dst_relname;
  c.lookup_name = *dst_relname != '\0' ? dst_relname : ".";
  c.x = x;
  c.command_line_arg = command_line_arg;
  c.parent_status = parent_status;
  c.ancestors = ancestors;
  c.first_dir_created = first_dir_created_per_command_line_arg;
  c.copy_into_self = copy_into_self;
  c.rename_succeeded = rename_succeeded;
  struct release_backup_name {
    one_copy& c;
    ~release_backup_name() { free(c.backup_name); }
  } release{c};

  *copy_into_self = false;  // 1
  if (x->moving) {
    move_outcome m = move_by_rename_first(job_of(c), &c.rename_errno);
    if (m != move_go_on) return m == move_done;
  }
  if (!examine_source(c)) return false;                        // 2
  if (!refuse_directory_source(c)) return false;               // 3
  step s = operand_bookkeeping(c);                             // 4
  if (s != step::go_on) return result_of(s);
  c.whole = made_whole(c, nonexistent_dst);
  if (!examine_destination(c, nonexistent_dst)) return false;  // 5
  if (c.dst_exists) {
    if (!distinct_files(c)) return false;                      // 6
    s = overwrite_policy_allows(c);                            // 7
    if (s != step::go_on) return result_of(s);
    if (!kinds_match(c)) return false;                         // 8
    if (!not_just_created(c)) return false;                    // 9
    if (!back_up_or_remove(c)) return false;                   // 10
  }
  if (!not_through_just_created_link(c)) return false;         // 11
  announce(c);                                                 // 12
  s = hard_link_bookkeeping(c);                                // 13
  if (s != step::go_on) return result_of(s);
  choose_mode(c);                                              // 14
  if (!prepare_creation_context(src_name, dst_name, c.src_status.st_mode,
                                c.new_dst, x))                 // 15.1
    return false;
  if (x->moving) {  // a plain rename, or a copy across devices
    copy_job job = job_of(c);
    move_outcome m = move_by_rename_last(job, c.backup_name, c.rename_errno);
    c.new_dst = job.new_dst;
    if (m == move_done) return true;
    if (m == move_failed) {
      undo_failed_copy(c);
      return false;
    }
  }
  if (create_by_kind(c)) return true;                          // 15.2, 15.3
  undo_failed_copy(c);                                         // 16
  return false;
}
