// Making a directory with all its missing ancestors, one component at a
// time, changing into each component on reaching it (the working-directory
// saver brings the process back). Prints nothing: the callers' callbacks
// announce and the callers report failures.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "savewd.h"

// Makes the ancestor COMPONENT (relative to the working directory); PREFIX
// is the whole name up to and including it. Returns 0, or -1 with errno.
using make_ancestor_fn = int (*)(const char* prefix, const char* component, void* argument);
// Called for the final directory when this call made it.
using announce_dir_fn = void (*)(const char* dir, void* argument);

// Makes (through MAKE_ANCESTOR) and enters every component of NAME but the
// last. NAME is changed while this runs and stays cut after a component
// that could not be entered. Returns the offset of the last component,
// which is then relative to the working directory; -1 with errno; or -2 in
// a parent whose forked child carries on (see savewd_chdir).
ptrdiff_t create_ancestors(char* name, savewd* wd, make_ancestor_fn make_ancestor,
                           void* argument);

// Which message a failed make_dir_with_parents calls for.
enum make_dir_failure : int {
  make_dir_cannot_create = 1,               // "cannot create directory %s"
  make_dir_cannot_change_permissions = 2,   // "cannot change permissions of %s"
  make_dir_cannot_change_owner_and_permissions = 3,
};

// Makes DIR with its ancestors (MAKE_ANCESTOR may be null: the ancestors
// must exist) and gives it OWNER, GROUP (-1: unchanged) and MODE, changing
// only the MENTIONED bits of a directory that already existed. True on
// success (also in a parent whose forked child does the work); otherwise
// *FAILURE and errno say what went wrong.
bool make_dir_with_parents(char* dir, savewd* wd, make_ancestor_fn make_ancestor,
                           void* argument, mode_t mode, announce_dir_fn announce,
                           mode_t mentioned, uid_t owner, gid_t group,
                           make_dir_failure* failure);

// Brings the directory FD (or NAME when FD is -1) to OWNER, GROUP and the
// MENTIONED bits of MODE. MADE_MODE is (mode_t) -1 for a directory that
// existed, which is then looked up following a final symbolic link. FD is
// closed. Returns 0, or -1 with errno.
int fix_dir_owner_mode(int fd, const char* name, mode_t made_mode, uid_t owner,
                       gid_t group, mode_t mode, mode_t mentioned);
