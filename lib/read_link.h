// Reading symbolic links of any length.
#pragma once

#include <stddef.h>

// New NUL-terminated target of link NAME (release with free), or null with
// errno. SIZE_HINT is the link's size from its status, or 0.
char* read_link_sized(const char* name, size_t size_hint);
char* read_link_sized_at(int dir_fd, const char* name, size_t size_hint);
