// Backup names: the file name plus a suffix, or a numbered name f.~N~
// found by scanning the file's directory; and renaming a file to it.
#pragma once

#include "backup_type.h"

// The suffix of simple backups. Null until set_backup_suffix runs or a
// backup name is first needed (then SIMPLE_BACKUP_SUFFIX is used). Points at
// the caller's or the environment's string, or at the constant "~".
extern const char* backup_suffix;

// Sets backup_suffix from SUFFIX, or from SIMPLE_BACKUP_SUFFIX when SUFFIX is
// null. A suffix that is empty or is not its own final component ("/x",
// "a/b") is replaced by "~".
void set_backup_suffix(const char* suffix);

// The suffix simple backups get: backup_suffix, set from SIMPLE_BACKUP_SUFFIX
// first when nothing has set it yet.
const char* backup_suffix_in_force();

// The backup name of FILE (relative to DIR_FD, which may be AT_FDCWD) for
// TYPE, which must not be no_backups. The name keeps FILE's directory part
// and is relative to DIR_FD. With DO_RENAME, FILE is renamed to it; a
// numbered name is never taken over from another process. Returns a new
// string (release with free), or null with errno: ENOMEM, or the rename's.
char* make_backup_name(int dir_fd, const char* file, backup_type type, bool do_rename);

// make_backup_name with renaming.
char* rename_to_backup(int dir_fd, const char* file, backup_type type);

// rename_to_backup for a file that has already left FILE's name: FROM, a
// name in FILE's directory (relative to DIR_FD), goes to FILE's backup name.
char* rename_to_backup_from(int dir_fd, const char* file, const char* from, backup_type type);

// The name rename_to_backup would use, without renaming. Where it would
// refuse before renaming (a name shortened to the file's own), null with
// EEXIST; exhaustion ends the process.
char* backup_name_or_die(int dir_fd, const char* file, backup_type type);
