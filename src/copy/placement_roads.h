// The roads by which a named new file (at f.temp) takes the destination's
// name while the old file steps aside to a name of its own (parks): an
// exchange; where renames cannot exchange, a second name for the old file
// by a hard link and a rename over it; where the old file cannot be linked,
// two renames. Every road gives the new file the name in one step; the
// calls that do it are the give_name_by_ functions below, and nothing else
// gives the new file the destination's name.
#pragma once

#include "placement.h"
#include "placement_steps.h"

enum class swap_result { swapped, placed, failed, unsupported };

// Where a parked old file goes when the handler finds another run's file at
// the name: a backup name (null: away), numbered or not.
struct handler_backup {
  const char* name;
  bool numbered;
};

// The new file at f.temp takes the destination's name; what stood there
// waits at f.temp (swapped, f.parked_old) or nothing stood there (placed).
// Failures are reported. Called with HELD holding the handler's signals;
// they are free while a turn is awaited.
swap_result park(new_file& f, signals_blocked& held, const handler_backup& backup);

// The one step that gives the new file the destination's name: the unnamed
// file linked under a name that was free, or the named one (at f.temp)
// exchanged with what stands there, or renamed (FLAGS 0 or
// RENAME_NOREPLACE). 0, or -1 with errno.
int give_name_by_link(new_file& f);
int give_name_by_exchange(new_file& f);
int give_name_by_rename(new_file& f, unsigned flags);
// give_name_by_rename replacing what stands at the name, which is not kept
// (no backup): a file another run is still finishing is marked first
// (mark_if_unfinished).
int replace_unkept(new_file& f);
