/*
 * Checks the text and the exit status of the diagnostics in death-test children. Fatal forms are
 * recognised by their own status plus a line printed by an atexit handler, and returning forms by
 * reaching _exit(7) after the call.
 */
#include "diagnostics.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A fatal report must leave through exit, so that the closing of the
// standard streams at exit still runs.
void say_at_exit() { fputs("[at exit]\n", stderr); }

}  // namespace

TEST(DiagnosticsDeathTest, FatalFormsEndWithTheirStatusThroughExit) {
  EXPECT_EXIT(
      {
        atexit(say_at_exit);
        die_with_error(4, ENOENT, "cannot %s %d", "open", 5);
      },
      testing::ExitedWithCode(4), ": cannot open 5: No such file or directory\n\\[at exit\\]\n$");
  EXPECT_EXIT(
      {
        atexit(say_at_exit);
        die_with_error_message(3, 0, "memory gone");
      },
      testing::ExitedWithCode(3), ": memory gone\n\\[at exit\\]\n$");
}

TEST(DiagnosticsDeathTest, NonFatalFormsReturn) {
  // The expected texts are regular expressions, hence the doubled escapes: the last row matches
  // the output 'a b'$'\n''c', where the newline in the name appears as a backslash and an n.
  struct row {
    const char* name;
    int errnum;
    const char* expected;
  } rows[] = {
      {"plain", 0, ": cannot stat 'plain'\n$"},  // always quoted
      {"it's here", EACCES, ": cannot stat \"it's here\": Permission denied\n$"},
      {"a b\nc", 0, ": cannot stat 'a b'\\$'\\\\n''c'\n$"},
  };
  for (const row& r : rows) {
    // Exit status 7 shows the call came back.
    EXPECT_EXIT(
        {
          report_file_error("cannot stat %s", r.name, r.errnum);
          _exit(7);
        },
        testing::ExitedWithCode(7), r.expected)
        << r.name;
  }
  // The .* spans the program name that starts the second diagnostic.
  EXPECT_EXIT(
      {
        report_error_message(ENOENT, "gone");
        report_formatted_error(0, 0, "%s and %d", "this", 2);
        _exit(7);
      },
      testing::ExitedWithCode(7), ": gone: No such file or directory\n.*: this and 2\n$");
}
