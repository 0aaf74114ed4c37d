// Running a piece of a test in a forked child, for checks that change
// process-wide state (descriptors, identity) the test process must keep.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Runs BODY in a child and returns its exit status (BODY's result), or -1
// when the child did not exit normally.
template <typename Body>
int run_in_child(Body body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body());
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
