#include "directories.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "diagnostics.h"
#include "directory_syncs.h"
#include "format.h"
#include "gettext.h"
#include "make_dir_with_parents.h"
#include "program_name.h"
#include "quote.h"
#include "settings.h"

namespace {

// "program: " and the formatted line on STREAM.
template <typename... Args>
void print_program_line(FILE* stream, const char* format, const Args&... args) {
  stream_printf(stream, "%s: ", diag_program_name);
  stream_printf(stream, format, args...);
  putc('\n', stream);
}

void announce_dir(const char* dir, void* argument) {
  if (static_cast<const copy_options*>(argument)->verbose_output)
    print_program_line(stdout, _("creating directory %s"), quote_file_name(dir));
}

int make_ancestor_dir(const char* prefix, const char* component, void* argument) {
  // The file-creation mask is 0: the mode is exact.
  int result = mkdir(component, 0755);
  if (result == 0) {
    // Durability: with --fsync, synced with the directory holding it.
    note_made_directory(component, prefix);
    announce_dir(prefix, argument);
  }
  return result;
}

// The last component of DIR as make_dir_with_parents makes it, relative to
// the directory it is made in: what follows the last run of slashes after
// a component, or DIR itself (leading slashes and all).
const char* last_made_component(const char* dir) {
  const char* last = dir;
  bool after_component = false;
  for (const char* p = dir; *p != '\0'; p++) {
    if (*p == '/') continue;
    if (p > dir && p[-1] == '/' && after_component) last = p;
    after_component = true;
  }
  return last;
}

// The last directory of a -d operand was made.
void announce_made_dir(const char* dir, void* argument) {
  // Durability: with --fsync, synced with the directory holding it.
  note_made_directory(last_made_component(dir), dir);
  announce_dir(dir, argument);
}

// A forked child of the saver makes the directories and ends: what it
// noted must be synced before it does.
bool sync_in_forked_child(const savewd* wd) {
  return !(wd->phase == wd_forked && wd->val.child == 0) || sync_noted_directories();
}

void report_cannot_create(const char* dest) {
  report_file_error(_("cannot create directory %s"), dest, errno);
}

}  // namespace

int process_dir_operand(char* dir, savewd* wd, void* argument) {
  make_dir_failure failure;
  if (make_dir_with_parents(dir, wd, make_ancestor_dir, argument, created_dir_mode,
                            announce_made_dir, created_dir_mentioned_bits, target_uid,
                            target_gid, &failure))
    return sync_in_forked_child(wd) ? 0 : 1;
  const char* message = failure == make_dir_cannot_change_permissions
                            ? _("cannot change permissions of %s")
                        : failure == make_dir_cannot_change_owner_and_permissions
                            ? _("cannot change owner and permissions of %s")
                            : _("cannot create directory %s");
  report_formatted_error(0, errno, message, quote_for_message(dir));
  return 1;
}

bool make_dest_ancestors(const char* source, char* dest, const copy_options* x,
                         bool always_save) {
  bool save = always_save || source[0] != '/' || dest[0] != '/';
  savewd wd;
  wd.phase = wd_unsaved;
  // Both names absolute: the directory changes need no way back.
  if (!save) savewd_finish(&wd);

  bool ok = true;
  void* argument = const_cast<copy_options*>(x);
  if (create_ancestors(dest, &wd, make_ancestor_dir, argument) == -1) {
    report_cannot_create(dest);
    ok = false;
  }
  if (!sync_in_forked_child(&wd)) ok = false;
  if (save) {
    int restored = savewd_restore(&wd, ok ? 0 : 1);
    savewd_finish(&wd);
    // A forked child that failed has reported already.
    if (restored > 0) return false;
    if (restored < 0 && ok) {
      report_cannot_create(dest);
      return false;
    }
  }
  return ok;
}
