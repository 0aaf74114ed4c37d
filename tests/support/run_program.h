// Running a built program as a user would, for the command-line tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct run_options {
  // The whole environment of the child; LC_ALL=C and a plain PATH when empty.
  std::vector<std::string> env;
  std::string cwd;               // working directory; the test's own when empty
  std::string input;             // standard input's content (else /dev/null)
  bool input_from_file = false;  // INPUT names a file to open as standard input
  bool close_stdout = false;     // start with descriptor 1 closed
  bool close_stdin = false;      // start with descriptor 0 closed
  std::string stdout_path;       // send standard output to this file
  bool terminal = false;         // standard input and output on a pseudo-terminal (see below)
  bool as_nobody = false;        // run as uid/gid 65534 (a reachable copy of the program)
  // Lead a process group of its own, as a job of an interactive shell
  // does (a started program's pid() is then also the group's ID).
  bool own_group = false;
  // Changes the child just before it runs the program (a system call
  // filter, say); when it returns false the child ends with status 125.
  std::function<bool()> prepare;
};

struct run_result {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the terminating signal, or 0
  std::string out;
  std::string err;
};

// Path of a program built into the build tree's bin directory.
std::string built_program(const std::string& name);

// A copy of the program at PATH that uid 65534 can run, made once per test
// process in a directory of mode 0755 under /tmp and removed at its exit.
std::string reachable_program(const std::string& path);

// Runs the built PROGRAM with argument 0 the bare name and ARGS after it.
run_result run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const run_options& options = {});

// The default environment with LC_ALL set to LOCALE; for locales other than
// C and C.UTF-8, LOCPATH points at the locales built for the tests.
std::vector<std::string> locale_env(const std::string& locale);

// Whether LOCALE can be used by the programs under test.
bool locale_available(const std::string& locale);

// Why no pseudo-terminal can be had here ("" when one can): a chroot or a
// build daemon may have no /dev/pts. Tests that run a program with TERMINAL
// skip with this reason.
std::string pseudo_terminal_missing();

// Drops the calling process (a forked child) to uid/gid 65534 when it runs
// as root; an ordinary user's process already has no privilege to pass
// over modes and owners, and stays as it is. Exits with 126 when root
// cannot drop.
void become_nobody();

// Whom the unprivileged side of a test runs as: uid/gid 65534 when the
// suite runs as root, else the suite's own user and group.
uid_t unprivileged_uid();
gid_t unprivileged_gid();
