// Copying a directory with its contents: the destination directory is made
// (or an existing one is used), filled entry by entry through copy_one, and
// then given its attributes.
#pragma once

#include <sys/stat.h>

#include "copy_job.h"

// Copies the job's source directory. The destination is made, with the
// job's mode less the withheld bits, unless a directory stands there still
// (found at the start, and not backed up or removed since), which is then
// filled. False after a reported failure (entries that failed included).
bool copy_directory(const copy_job& job);

// Whether the directory of status ST is among ANCESTORS.
bool is_being_copied(const struct stat* st, const dir_list* ancestors);
