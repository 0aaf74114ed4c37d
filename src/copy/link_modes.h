// The modes that make links instead of copies: a symbolic link to the
// source name, or a hard link to the source file.
#pragma once

#include "copy_job.h"

// Makes the destination a symbolic link whose target is the source name,
// replacing an existing destination only with remove_dest_on_open_failure;
// a relative source name is refused unless the destination lies in the
// current directory. Then the attributes by name.
bool make_symbolic_link_to_source(const copy_job& job);

// Makes the destination a hard link to the source, following a symbolic
// source as follow_links says for an operand or a directory entry.
bool make_hard_link_to_source(const copy_job& job);
