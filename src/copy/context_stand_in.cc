// Weak stand-ins for two security-context steps until attributes.cc
// defines them; its definitions take precedence at link time.
#include <errno.h>
#include <stdlib.h>

#include "attributes.h"

__attribute__((weak)) bool label_new_file(const char*, const copy_options*) {
  errno = EOPNOTSUPP;
  return false;
}

__attribute__((weak)) void reset_creation_context() { abort(); }
