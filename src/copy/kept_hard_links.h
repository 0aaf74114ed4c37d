// Remembering copied sources by identity: hard links among the sources
// become hard links among the copies, and a directory met again is caught
// (copied into itself, given twice, or reached as a second name).
#pragma once

#include "copy_job.h"
#include "copy_options.h"

enum remembered_outcome : int {
  remembered_go_on,       // copy the source (*EARLIER may be set)
  remembered_done,        // nothing more to do; the source counts as done
  remembered_failed,      // reported; fail without undoing anything
  remembered_link_failed  // linking to the earlier copy failed (reported)
};

// The copied-file memory step before the kind-specific work. *EARLIER is
// set to the destination remembered earlier for the source's identity, or
// null. A non-directory that has an earlier copy is hard-linked to it (and
// gets remembered_done, after its bookkeeping by name).
remembered_outcome remember_source(const copy_job& job, const char** earlier);

// Whether a symbolic link met as this source is followed.
bool follows_links_for(const copy_options* x, bool command_line_arg);
