// Operands naming a source file that was already handled in this run.
#pragma once

#include <sys/stat.h>

#include "copy_options.h"

// For an operand when seen_sources exists: true when SRC_NAME is a
// non-directory already handled (reported as a warning; it counts as done,
// and is not copied again). Otherwise the source is added to the set.
bool source_given_twice(const copy_options* x, const char* src_name,
                        const struct stat* src_status);
