// Putting a new regular file in place whole: it is made without a name
// anyone can see (or under a random name beside the destination where the
// file system cannot do that), filled and given its attributes through its
// descriptor, and only then put under the destination's name. The old file
// leaves the name at that same moment: it is replaced, or exchanged with
// the new one and then moved to its backup name, so that the name shows the
// old file or the complete new one and nothing that ever stood there is
// lost. With a backup asked for, whatever stands at the name when the new
// file arrives is backed up, also a file another run put there meanwhile.
// Where renames cannot exchange, the runs in one directory take short,
// bounded turns: the old file gets a second name by a hard link and the new
// one is renamed over it, so the name never stands empty. Only where the
// old file cannot be linked (or another run is still finishing it) does it
// go straight to its backup name, the new one following without replacing
// anything: the name is then empty for that one moment, but nothing is
// lost. Undoing touches only this run's own entries (own_entries.h).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "backup_type.h"
#include "copy_options.h"
#include "force_link.h"
#include "interrupt_record.h"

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
  bool no_exchange = false;  // the file system cannot exchange names
  int kept_fd = -1;  // the new file, locked, while the strip program works on it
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
// settle_parked or undo_parked finishes. The new file stays open and
// locked meanwhile (f.kept_fd): other runs do not link a file in that state,
// and the undo can tell what the strip program made of it.
bool park_new_file(new_file& f);
// The parked old file goes to its backup name or is removed; the verbose
// lines are printed.
bool settle_parked(new_file& f);
// Takes back what park_new_file did: the parked old file comes back in
// place of this run's own file at the name (what the strip program left
// too); a file another run put there stays, and the old file goes to its
// backup name, or away without a backup asked for (a failure there is
// reported with the name the old file keeps). A new destination goes, when
// it is still this run's. False with errno when this run's own entry at the
// name cannot be removed (REMOVAL) or the old file cannot be moved back.
bool undo_parked(new_file& f, bool& removal);
// The same for a parked old file only: false without one (the new file is
// then the caller's to remove), or when it could not be undone; REPORT says
// so, with the name the old file keeps.
bool restore_parked(new_file& f, bool report);
// Says where a parked old file stays when it cannot come back.
void report_parked_old(const new_file& f);
