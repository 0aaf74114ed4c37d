// One source to one destination: the engine's decision sequence.
#pragma once

#include "copy_job.h"

// Copies the job's source to its destination, or leaves it alone where the
// options or the situation say so: true then; false after a reported
// failure. The caller fills the names, the descriptor, the record, the
// command-line flag, the directories around a directory entry and the
// out-flags; new_dst when it knows the destination to be absent.
bool copy_one(const copy_job& job);
