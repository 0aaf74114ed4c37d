// One source to one destination: the engine's decision sequence.
#pragma once

#include <sys/stat.h>

#include "copy_job.h"
#include "copy_options.h"

// PARENT_STATUS is the status of the source directory whose entry SRC_NAME
// is (null for an operand); ANCESTORS the directories being copied.
bool copy_one(const char* src_name, const char* dst_name, int dst_dirfd,
              const char* dst_relname, int nonexistent_dst,
              const struct stat* parent_status, dir_list* ancestors,
              const copy_options* x, bool command_line_arg,
              bool* first_dir_created_per_command_line_arg,
              bool* copy_into_self, bool* rename_succeeded);
