// Fresh names from a template: trailing X's replaced by random letters,
// with a caller-supplied action that claims the name.
#pragma once

#include <stddef.h>

// The letters that replace the X's.
extern const char temp_alphabet[63];

// Claims NAME: a non-negative result on success, or -1 with errno (EEXIST:
// the name is taken, try another).
using temp_try_function = int (*)(char* name, void* arg);

enum temp_kind : int {
  temp_kind_file = 0,       // try_create_file
  temp_kind_directory = 1,  // try_make_directory
  temp_kind_probe = 2,      // try_name_free
};

// Argument records of the try functions.
struct link_try_args {
  int source_dir;
  const char* source_name;
  int dest_dir;
  int flags;  // linkat flags
};
struct symlink_try_args {
  const char* target;
  int dest_dir;
};

// ARG points to the open flags (int); returns the descriptor.
int try_create_file(char* name, void* arg);
// Makes a directory with permission 0700; ARG is unused.
int try_make_directory(char* name, void* arg);
// Succeeds when nothing has the name; ARG is unused.
int try_name_free(char* name, void* arg);
// ARG is a link_try_args.
int try_link(char* name, void* arg);
// ARG is a symlink_try_args.
int try_symlink(char* name, void* arg);

// Replaces the X_COUNT characters before the last SUFFIX_LENGTH bytes of
// TEMPLATE (all of them X's, else EINVAL) until TRY succeeds, at most 62^3
// times. Returns TRY's result with errno unchanged, or -1 with errno.
int temp_name_try(char* tmpl, size_t suffix_length, void* arg, temp_try_function try_fn,
                  size_t x_count);
int temp_name_try6(char* tmpl, size_t suffix_length, void* arg, temp_try_function try_fn);
// temp_name_try with the try function of KIND and FLAGS as its argument.
int temp_name_create(char* tmpl, size_t suffix_length, int flags, temp_kind kind,
                     size_t x_count);
int temp_name_create6(char* tmpl, size_t suffix_length, int flags, temp_kind kind);
