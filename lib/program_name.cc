/*
 * Derives the program's name from argument 0 and publishes it to diagnostics and the C library.
 * The pointers refer into argv0 itself, so that string must outlive their use.
 */
#include "program_name.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
extern char* program_invocation_name;
extern char* program_invocation_short_name;
}

const char* diag_program_name = nullptr;

void init_program_name(const char* argv0) {
  if (argv0 == nullptr) {
    static const char msg[] =
        "A NULL argv[0] was passed through an exec system call.\n";
    // Written directly, as no program name exists yet; the size leaves out the final NUL.
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    abort();
  }
  const char* slash = strrchr(argv0, '/');
  const char* base = slash ? slash + 1 : argv0;
  // A program run from a libtool build tree is named after its wrapper.
  if (base - argv0 >= 7 && strncmp(base - 7, "/.libs/", 7) == 0) {
    // The directory is dropped even without an "lt-" prefix: "./.libs/test" becomes "test".
    argv0 = base;
    if (strncmp(base, "lt-", 3) == 0) {
      argv0 = base + 3;
      program_invocation_short_name = const_cast<char*>(argv0);
    }
  }
  diag_program_name = argv0;
  program_invocation_name = const_cast<char*>(argv0);
}
