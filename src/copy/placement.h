// Putting a new regular file in place whole: it is made without a name
// anyone can see (or under a random name beside the destination where the
// file system cannot do that), filled and given its attributes through its
// descriptor, and only then put under the destination's name. The old file
// leaves the name at that same moment: it is replaced, or exchanged with
// the new one and then moved to its backup name, so that the name shows the
// old file or the complete new one and nothing that ever stood there is
// lost. With a backup asked for, whatever stands at the name when the new
// file arrives is backed up, also a file another run put there meanwhile.
// Where renames cannot exchange, the runs in one directory take turns: the
// old file gets a second name by a hard link and the new one is renamed
// over it, so the name never stands empty. Only where the old file cannot
// be linked does it go straight to its backup name, the new one following
// without replacing anything: the name is then empty for that one moment,
// but nothing is lost.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "backup_type.h"
#include "copy_options.h"
#include "force_link.h"

// One new file on its way to its destination. The decision sequence fills
// the first part; the regular-file copy makes and fills the file.
struct new_file {
  const char* src_name = nullptr;
  const char* dst_name = nullptr;  // full name, for messages
  int dir_fd = AT_FDCWD;
  const char* dst_relname = nullptr;  // relative to dir_fd
  const copy_options* x = nullptr;
  bool command_line_arg = false;
  bool replaces = false;        // a destination stood there at the look-up
  struct stat old_status = {};  // ... with this status
  backup_type backup = no_backups;  // the kind of backup of what stands there

  int fd = -1;  // the new file, open for writing until it gets its name
  dev_t dev = 0;
  ino_t ino = 0;
  char temp_buffer[sibling_template_buffer_size];
  char* temp = nullptr;      // its name relative to dir_fd, once it has one
  bool named = false;        // temp names the new file
  bool parked_old = false;   // temp names the old file, exchanged out
  bool parked_as_backup = false;  // ... and temp is already its backup name
  bool removed_first = false;  // the old file went first, for room
  char* backup_name = nullptr;  // full name of the backup made
  bool debug_line_due = false;  // the transfer states are still to be shown
};

// Releases the names and descriptor a new_file still holds (a new file
// that never got its destination's name is removed).
void discard_new_file(new_file& f);

// Makes the file, empty, with MODE: unnamed where the file system allows,
// else under a random name beside the destination. Where the copy might
// not fit beside the old file but would once it is gone (no backup asked
// for), the old file is removed first. The descriptor in f.fd, or false
// after a reported failure.
bool create_new_file(new_file& f, mode_t mode, const struct stat* src_status);

// Puts the complete file under its destination's name: the old one is
// replaced or moved to its backup name. Prints the verbose lines once that
// has happened and records the made destination. False after a reported
// failure; the destination then shows what it showed before.
bool place_new_file(new_file& f);

// As place_new_file, but the old file only steps aside (to the temporary
// name) so that the new one can be worked on under the destination's name;
// settle_parked or restore_parked finishes.
bool park_new_file(new_file& f);
// The parked old file goes to its backup name or is removed; the verbose
// lines are printed.
bool settle_parked(new_file& f);
// The parked old file comes back under the destination's name, replacing
// whatever the new file became. Without a parked old file, false: the new
// file is then the caller's to remove. A refusal is reported with REPORT,
// together with the name the old file keeps.
bool restore_parked(new_file& f, bool report);
// Says where a parked old file stays when it cannot come back.
void report_parked_old(const new_file& f);

// What a signal handler must undo when the process is interrupted: a
// temporary name to remove, or an old file to put back.
enum class pending_kind : int { none = 0, remove_name = 1, put_back = 2 };
struct pending_work {
  volatile sig_atomic_t kind;
  int dir_fd;
  char name[4096];
  char dest[4096];
};
extern pending_work interrupted_work;
// Called, with the signals held, before a record of work to undo becomes
// visible: the program installs the handlers that undo it. Null: nobody
// undoes it.
extern void (*arm_interrupt_cleanup)();

// Async-signal-safe: undoes interrupted_work.
void undo_interrupted_work();
