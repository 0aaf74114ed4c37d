/*
 * Splits and joins file names purely as text, without consulting the file system.
 * final_component() finds the split point, and the directory-part and joining functions measure
 * from it, so they agree on how repeated and trailing slashes are treated. Functions returning new
 * strings use malloc, and the caller frees the result.
 */
#include "file_name.h"

#include <stdlib.h>
#include <string.h>

#include "memory.h"

// Returns a pointer into NAME, not a copy. The base moves only when a character follows a slash:
// "a//bc//" gives "bc//", while "///" gives the empty string at its end.
char* final_component(const char* name) {
  const char* p = name;
  while (*p == '/') p++;  // leading slashes never belong to it
  const char* base = p;
  bool after_slash = false;
  for (; *p != '\0'; p++) {
    if (*p == '/') {
      after_slash = true;
    } else if (after_slash) {
      base = p;
      after_slash = false;
    }
  }
  return const_cast<char*>(base);
}

size_t final_component_length(const char* component) {
  size_t length = strlen(component);
  while (length > 1 && component[length - 1] == '/') length--;
  return length;
}

// The leading slash is the floor for trimming: in "//a" the component starts at 2 and the length
// drops to 1, while "a//b" goes from 3 to 1. A bare "a" gives 0.
size_t directory_part_length(const char* name) {
  size_t keep = name[0] == '/' ? 1 : 0;
  size_t length = static_cast<size_t>(final_component(name) - name);
  while (length > keep && name[length - 1] == '/') length--;
  return length;
}

char* directory_part(const char* name) {
  size_t length = directory_part_length(name);
  bool current = length == 0;
  char* result = static_cast<char*>(malloc(current ? 2 : length + 1));
  if (result == nullptr) return nullptr;
  if (current) {
    result[0] = '.';
    length = 1;
  } else {
    memcpy(result, name, length);
  }
  result[length] = '\0';
  return result;
}

char* directory_part_or_die(const char* name) {
  char* result = directory_part(name);
  if (result == nullptr) die_out_of_memory();
  return result;
}

// DIR loses its trailing slashes first, so "a//" and "b/" give "a/b/". A DIR of slashes alone has
// an empty final component and keeps them all, so "/" and "f" need no separator.
char* join_file_name(const char* dir, const char* base, char** base_in_result) {
  const char* dir_final = final_component(dir);
  size_t final_length = final_component_length(dir_final);
  size_t dir_length = static_cast<size_t>(dir_final - dir) + final_length;
  bool base_absolute = base[0] == '/';
  const char* separator = "";
  if (final_length != 0 && !base_absolute)
    separator = "/";
  else if (final_length == 0 && base_absolute)
    separator = ".";  // keeps "" + "/x" relative: "./x"
  size_t separator_length = strlen(separator);
  size_t base_length = strlen(base);

  char* result = static_cast<char*>(malloc(dir_length + separator_length + base_length + 1));
  if (result == nullptr) return nullptr;
  char* p = result;
  memcpy(p, dir, dir_length);
  p += dir_length;
  memcpy(p, separator, separator_length);
  p += separator_length;
  // Set past the separator, so for "dir" and "f" it points at offset 4 of "dir/f".
  if (base_in_result != nullptr) *base_in_result = p;
  memcpy(p, base, base_length + 1);
  return result;
}

char* join_file_name_or_die(const char* dir, const char* base, char** base_in_result) {
  char* result = join_file_name(dir, base, base_in_result);
  if (result == nullptr) die_out_of_memory();
  return result;
}

// Reads no further than LENGTH bytes, so the component may sit inside a longer name and needs no
// NUL; length 0 is settled before any byte is read.
dot_name classify_dots(const char* component, size_t length) {
  if (length == 0 || length > 2 || component[0] != '.') return dot_name::entry;
  if (length == 1) return dot_name::dot;
  return component[1] == '.' ? dot_name::dot_dot : dot_name::entry;
}
