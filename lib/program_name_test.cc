/*
 * Checks which paths lose their directory and "lt-" prefix, and that a null argument aborts with
 * its message.
 */
#include "program_name.h"

#include <gtest/gtest.h>

extern "C" char* program_invocation_short_name;

TEST(InitProgramName, LibtoolWrapperNames) {
  struct row {
    const char* argv0;
    const char* expected;
  } rows[] = {
      {"/tmp/x/.libs/lt-install", "install"},
      {"./.libs/test", "test"},
      {".libs/test", ".libs/test"},  // only 5 bytes before the slash
      {"/usr/bin/test", "/usr/bin/test"},
      {"test", "test"},
      {"/a/b/.libs/", ""},
  };
  // The calls below can repoint this C library global, so it is put back at the end.
  char* saved_short = program_invocation_short_name;
  for (const row& r : rows) {
    init_program_name(r.argv0);
    EXPECT_STREQ(diag_program_name, r.expected) << r.argv0;
  }
  // The short name is set only when "lt-" is stripped, hence this form.
  init_program_name("/x/y/.libs/lt-prog");
  EXPECT_STREQ(program_invocation_short_name, "prog");
  program_invocation_short_name = saved_short;
}

TEST(InitProgramNameDeathTest, NullAborts) {
  EXPECT_DEATH(init_program_name(nullptr),
               "^A NULL argv\\[0\\] was passed through an exec system call.\n$");
}
