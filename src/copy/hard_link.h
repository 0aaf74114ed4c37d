// Making a job's destination a hard link, replacing an existing destination
// through a temporary name when allowed.
#pragma once

#include "copy_job.h"

// Links the destination to the source name (relative to the current
// directory), following a symbolic source when FOLLOW and replacing what
// stands at the destination when REPLACE. True when the link exists
// afterwards; false after a reported failure.
bool link_to_source(const copy_job& job, bool replace, bool follow);

// Links the destination to EARLIER, the copy made before of the same file
// (relative to the destination's directory), replacing what stands there.
bool link_to_earlier_copy(const copy_job& job, const char* earlier);
