// Move mode: a source is renamed onto its destination, or copied when the
// destination lies on another device (the caller then removes the source).
#pragma once

#include "copy_job.h"
#include "copy_options.h"

enum move_outcome : int {
  move_go_on,   // not moved yet: go on with the copy steps
  move_done,    // moved, or left alone where that counts as done
  move_failed,  // reported; fail
};

// Where a move differs from a copy in the steps both take.

// The source's own entry goes to the destination: a link standing there is
// replaced, never written through, and the entry is compared as itself.
bool moves_source_entry(const copy_options* x);

// A destination left in place: a source that was not moved shows as
// renamed, so that a caller that removes sources after a copy keeps it.
void keep_unmoved_source(const copy_job& job);

// A copy fills an existing directory; only a move replaces one, so only a
// move asks the overwrite policy about a directory source.
bool replaces_directories(const copy_options* x);

// A move with backups moves a destination of any kind out of the way.
bool backup_clears_any_kind(const copy_options* x);

// True (after the report) when a directory is to be moved onto a
// non-directory.
bool refuse_directory_onto_non_directory(const copy_job& job);

// The refusal of a backup that would destroy the source, worded for what
// the source was to undergo.
const char* backup_destroys_source_format(const copy_options* x);

// A move announces a file once it has been renamed or copied, not before,
// and a directory it makes in words of its own.
bool announces_itself(const copy_options* x);

// A directory is moved entry by entry only across devices: its entries
// are copied, never renamed. Says so in the record for the entries.
void entries_cannot_be_renamed(copy_options* entry_options);

// The first step: rename without replacing, unless rename_result says a
// rename was tried already. *RENAME_ERRNO gets the rename's error number
// (0 after success). Outside move mode: move_go_on.
move_outcome move_by_rename_first(const copy_job& job, int* rename_errno);

// The last step with an existing destination: a plain rename over it.
// Across devices (RENAME_ERRNO EXDEV, or the rename's own failure) the
// destination is removed and move_go_on asks for the copy, with the job's
// new_dst set. BACKUP_NAME is the backup made of the destination, if any.
// Outside move mode: move_go_on.
move_outcome move_by_rename_last(copy_job& job, const char* backup_name, int rename_errno);
