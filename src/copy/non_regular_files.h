// Recreating a FIFO, device, socket or symbolic link as the kind of file
// its source is, instead of reading the source as data.
#pragma once

#include "copy_job.h"

// Makes the job's destination the same kind of file as its source, with
// the job's mode less the withheld bits, then gives it its attributes by
// name. False after a reported failure.
bool make_special_file(const copy_job& job);
