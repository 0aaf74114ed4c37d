// The copy engine's one entry. The user fills one options record
// (copy_options.h) and calls copy_path once per operand; the engine only
// reads the record and adds to the file sets it points to.
#pragma once

#include "copy_job.h"

// Copies the job's source to its destination. The caller fills (see
// copy_job.h) the source and destination names, the destination directory
// descriptor (an open directory or AT_FDCWD) and the name relative to it,
// which must be the destination name's tail, and the record; new_dst when
// the destination is known to be absent; copy_into_self and
// rename_succeeded where it wants to know. Checks the record first (an
// inconsistent one ends the process), then runs the decision sequence
// (copy_one.h) on the operand. Reports every failure itself and returns
// false after one.
bool copy_path(const copy_job& job);
