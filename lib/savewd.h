// Saving the working directory around directory changes, so that relative
// names can later be resolved from the starting directory again. When the
// starting directory cannot be opened (no read permission, stale handle),
// the directory-changing work is done in a forked child instead, and the
// parent never moves.
#pragma once

#include <stdint.h>
#include <sys/types.h>

enum savewd_phase : int32_t {
  wd_unsaved = 0,   // nothing saved; still in the starting directory
  wd_held = 1,      // held_fd open on the starting directory, still there
  wd_moved = 2,     // held_fd open; the working directory has changed
  wd_forked = 3,    // changes happen in a child process
  wd_failed = 4,    // no way back; error_number tells why
  wd_finished = 5,  // finished; changes go ahead without saving
};

// A saver is made by setting phase to wd_unsaved. It owns held_fd.
struct savewd {
  savewd_phase phase;
  union {
    int32_t held_fd;       // wd_held, wd_moved
    pid_t child;           // wd_forked: -1 none, 0 this is the child, >0 its pid
    int32_t error_number;  // wd_failed
  } val;
};

enum savewd_option : int {
  wd_no_follow = 1,       // do not follow a final symbolic link
  wd_skip_if_opened = 2,  // when DIR opens, stay put and leave it to the descriptor
};

// Changes into DIR after saving the working directory (first change only).
// OPEN_RESULT, when given, receives the descriptor DIR was opened as (or -1)
// and the error number of that open; the caller then owns the descriptor.
// Returns 0 on success, -1 with errno on failure, and -2 in a parent process
// whose forked child carries on with the work.
int savewd_chdir(savewd* wd, const char* dir, int options, int open_result[2]);

// Returns to the starting directory. In a forked child, ends the process with
// STATUS; in its parent, waits for the child and returns its exit status.
// Returns 0 or that status, or -1 with errno when the way back is lost.
int savewd_restore(savewd* wd, int status);

// Releases the saver; later changes are not undone.
void savewd_finish(savewd* wd);

using savewd_action = int (*)(char* operand, savewd* wd, void* argument);

// Runs ACTION on each of the N OPERANDS, restoring the working directory
// before every relative operand but the first; the last relative operand and
// the ones after it run with the saver finished. Returns the largest status
// of any action or restore.
int savewd_run_operands(int n, char** operands, savewd_action action, void* argument);
