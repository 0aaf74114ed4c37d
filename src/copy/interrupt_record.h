// The one record of what a signal handler must undo when the process is
// interrupted while a file is on its way: a temporary name to remove, a
// parked old file to put back, or a new destination to take away again.
// Every road of the placement records and clears its pending work here,
// with signals held, so that the handler sees one state or the other whole.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "own_entries.h"

struct new_file;

enum class pending_kind : int { none = 0, remove_name = 1, put_back = 2, remove_destination = 3 };

struct pending_work {
  volatile sig_atomic_t kind;
  int dir_fd;
  char name[4096];    // the temporary name: of the new file, or of the parked old file
  char dest[4096];    // the destination's name
  char backup[4096];  // where a parked old file goes when the name is another run's; empty: away
  unsigned backup_flags;  // RENAME_NOREPLACE for a numbered backup name
  bool keep_old;          // no backup name, but a backup asked for: the old file stays
  own_file mine;      // the new file, to tell this run's entries from others'
};
extern pending_work interrupted_work;
// Called, with the signals held, before a record of work to undo becomes
// visible: the program installs the handlers that undo it. Null: nobody
// undoes it.
extern void (*arm_interrupt_cleanup)();

// F's new file waits under its temporary name.
void record_temp_name(const new_file& f);
// F's old file waits under the temporary name while the new one is at the
// destination's name; BACKUP (relative to f.dir_fd, or null) is where it
// goes should another run's file stand at the name when it is put back,
// without replacing anything there when NUMBERED. Without BACKUP the old
// file then goes away, or, with a backup asked for, stays where it is.
void record_parked_old(const new_file& f, const char* backup, bool numbered);
// F's new file stands at a name that was free: undone, the name is free again.
void record_new_destination(const new_file& f);
void clear_record();

// Async-signal-safe: undoes interrupted_work, touching only this run's
// entries.
void undo_interrupted_work();
