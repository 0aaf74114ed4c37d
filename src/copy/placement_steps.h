// The small steps the files of the placement share: holding the handler's
// signals, names and messages of the destination's directory, the verbose
// lines, and the parked old file's last move.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "placement.h"

// The signals whose handler undoes the interrupt record, held while a step
// changes what the record says. Released for a wait (a turn), never held
// across one.
class signals_blocked {
 public:
  signals_blocked() { hold(); }
  ~signals_blocked() { release(); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;
  void hold();
  void release();

 private:
  sigset_t saved_;
  bool held_ = false;
};

// The full name of NAME (relative to the destination's directory
// descriptor), for messages. Release with free.
char* full_name_of(const new_file& f, const char* name);
void report_temp(const new_file& f, const char* format, int errnum);

bool refused_by_directory(int errnum);
// An old file the directory does not let go of: what its backup or its
// removal would have said.
void report_letting_go(const new_file& f, int errnum);
// A rename over the destination refused: in terms of the old file where
// the directory does not let it go, else as the reason given.
void report_replace_failure(const new_file& f, int errnum);

// Opens the destination's directory (FLAGS and MODE as for openat) by the
// directory part of the temporary name, which the destination shares.
int open_destination_dir(new_file& f, int flags, mode_t mode);

// Links the unnamed new file as NAME. 0, or -1 with errno.
int link_unnamed(const new_file& f, const char* name);

// The file gets its temporary name (recorded for the handler), and its
// descriptor is closed.
bool name_new_file(new_file& f);

// The debug line, once; the verbose lines (REMOVED: the old file went).
void show_debug_line(new_file& f);
void announce(new_file& f, bool removed);
void record_made(const new_file& f);

// After the new file took the name: the parked old file (if any) to its
// backup name or gone, the verbose lines, the made destination. False after
// a reported failure, the old file then still parked.
bool settle(new_file& f);

// The parked old file (at f.temp) to its backup name, or removed; no
// other name of it is left. False after a reported failure, the old file
// then still parked.
bool let_parked_old_go(new_file& f, bool& removed);
