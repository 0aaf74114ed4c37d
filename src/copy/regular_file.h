// Copying into a regular destination file: opening the source, exclusive
// creation of the destination, the clone request, then data and attributes.
#pragma once

#include "copy_job.h"

struct new_file;

// Copies the job's source into a regular file at its destination, with the
// job's mode less the withheld bits. The job's new_dst is true on entry
// when the destination is known to be absent, and true on return once this
// call created it. With INTO, the copy is made as INTO's new file (see
// placement.h) and left open there, not yet under the destination's name.
// False after a reported failure.
bool copy_regular_file(copy_job& job, new_file* into);
