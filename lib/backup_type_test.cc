/*
 * Checks accepted words in process and rejected ones in forked children, because a failed match
 * can end the process. A helper captures the child's standard error and exit status, so exact
 * messages can be compared. The hint printed by the replaced exit function shows that it ran.
 */
#include "backup_type.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "argument_match.h"
#include "program_name.h"

namespace {

struct child_result {
  // Stays -1 when the pipe fails or a signal kills the child.
  int status = -1;
  std::string err;
};

// Runs BODY in a child whose standard error is captured; the child's exit
// status is BODY's result.
template <typename F>
child_result stderr_of_child(F body) {
  int p[2];
  if (pipe(p) != 0) return {};
  // Output still buffered here would be copied into the child and written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    init_program_name("prog");
    int status = body();
    fflush(nullptr);
    _exit(status);
  }
  // The parent must drop its write end, or read would never see end of file.
  close(p[1]);
  child_result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int wstatus = 0;
  // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  return r;
}

// Stands in for the program's usage hint.
void usage_and_exit() {
  fputs("usage hint\n", stderr);
  fflush(stderr);
  _exit(1);
}

// Sets a variable, or unsets it for null. The destructor unsets it and does not restore an earlier
// value.
struct scoped_env {
  const char* name;
  scoped_env(const char* n, const char* value) : name(n) {
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~scoped_env() { unsetenv(name); }
};

const std::string valid_list =
    "Valid arguments are:\n"
    "  - 'none', 'off'\n"
    "  - 'simple', 'never'\n"
    "  - 'existing', 'nil'\n"
    "  - 'numbered', 't'\n";

}  // namespace

TEST(BackupTypeSelect, WordsAndEnvironment) {
  struct row {
    const char* argument;
    const char* version_control;  // null: unset
    backup_type expected;
  } rows[] = {
      {nullptr, nullptr, numbered_existing_backups},
      {"", "", numbered_existing_backups},
      {nullptr, "numbered", numbered_backups},
      {"", "s", simple_backups},
      {"off", "t", no_backups},   // the argument wins over the environment
      {"nil", "bogus", numbered_existing_backups},
      {"never", nullptr, simple_backups},
  };
  for (const row& r : rows) {
    scoped_env env("VERSION_CONTROL", r.version_control);
    EXPECT_EQ(backup_type_select("backup type", r.argument), r.expected)
        << (r.argument ? r.argument : "(null)");
  }
  // The variable says numbered, yet parsing null still gives numbered_existing_backups.
  scoped_env env("VERSION_CONTROL", "numbered");
  EXPECT_EQ(backup_type_parse("backup type", nullptr), numbered_existing_backups);
  EXPECT_EQ(backup_type_parse("backup type", "nu"), numbered_backups);
}

TEST(BackupTypeSelect, BadWordsAreReportedWithTheValidList) {
  argument_exit_function = usage_and_exit;
  struct row {
    const char* argument;
    const char* version_control;
    std::string expected;
  } rows[] = {
      {"foo", nullptr, "prog: invalid argument 'foo' for 'backup type'\n"},
      {"n", nullptr, "prog: ambiguous argument 'n' for 'backup type'\n"},
      {nullptr, "bogus", "prog: invalid argument 'bogus' for '$VERSION_CONTROL'\n"},
  };
  for (const row& r : rows) {
    child_result c = stderr_of_child([&] {
      scoped_env env("VERSION_CONTROL", r.version_control);
      backup_type_select("backup type", r.argument);
      // Reached only if the call returns, so status 99 instead of 1 reveals a missing exit.
      return 99;
    });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, r.expected + valid_list + "usage hint\n");
  }
}

TEST(MatchArgumentOrExit, ExactOnlyAndReturningExitFunction) {
  static const char* const words[] = {"alpha", "beta", nullptr};
  child_result c = stderr_of_child([] {
    if (match_argument_or_exit("ctx", "alpha", words, nullptr, 0, [] {}, false) != 0) return 2;
    // Negated because an exit status holds 0 to 255: -1 becomes 1. "al" abbreviates "alpha" but
    // fails, as the last argument forbids abbreviations.
    return static_cast<int>(-match_argument_or_exit("ctx", "al", words, nullptr, 0, [] {}, false));
  });
  EXPECT_EQ(c.status, 1);  // returned -1
  EXPECT_EQ(c.err,
            "prog: invalid argument 'al' for 'ctx'\n"
            "Valid arguments are:\n  - 'alpha'\n  - 'beta'\n");
}
