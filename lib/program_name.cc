#include "program_name.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
extern char* program_invocation_name;
extern char* program_invocation_short_name;
}

const char* diag_program_name = nullptr;

namespace {

bool starts_with(const char* s, const char* prefix) {
  while (*prefix != '\0')
    if (*s++ != *prefix++) return false;
  return true;
}

}  // namespace

void init_program_name(const char* argv0) {
  if (argv0 == nullptr) {
    static const char msg[] =
        "A NULL argv[0] was passed through an exec system call.\n";
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    abort();
  }
  // By hand rather than through the C library: at start-up each function
  // called first costs the dynamic linker a symbol look-up.
  const char* base = argv0;
  for (const char* p = argv0; *p != '\0'; p++)
    if (*p == '/') base = p + 1;
  // A program run from a libtool build tree is named after its wrapper.
  if (base - argv0 >= 7 && starts_with(base - 7, "/.libs/")) {
    argv0 = base;
    if (starts_with(base, "lt-")) {
      argv0 = base + 3;
      program_invocation_short_name = const_cast<char*>(argv0);
    }
  }
  diag_program_name = argv0;
  program_invocation_name = const_cast<char*>(argv0);
}
