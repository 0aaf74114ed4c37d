// Splitting and joining file names.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The final component of NAME: after the last slash that is followed by
// another character; trailing slashes stay part of it.
char* final_component(const char* name);
// Length of COMPONENT without trailing slashes, but at least 1 when it is
// not empty.
size_t final_component_length(const char* component);
// Length of NAME's directory part (no trailing slashes, but a leading slash
// is kept).
size_t directory_part_length(const char* name);
// New string holding the directory part, "." when empty; null when out of
// memory.
char* directory_part(const char* name);
char* directory_part_or_die(const char* name);
// New string DIR + separator + BASE; *BASE_IN_RESULT (when not null) points
// at BASE's copy in it. Null when out of memory.
char* join_file_name(const char* dir, const char* base, char** base_in_result);
char* join_file_name_or_die(const char* dir, const char* base, char** base_in_result);

// What a name component (LENGTH bytes at COMPONENT) says about directories:
// "." the one it is in, ".." its parent, anything else an entry.
enum class dot_name : uint8_t { entry, dot, dot_dot };
dot_name classify_dots(const char* component, size_t length);
