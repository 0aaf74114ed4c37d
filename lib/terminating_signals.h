// The signals that end a process by default and come from outside the
// program's own course: sent by another process or the terminal, or by the
// kernel for a timer or a resource limit. A program that leaves work half
// done on the file system catches these to undo it first.
#pragma once

#include <signal.h>

// The set of those signals. Left out: SIGKILL and SIGSTOP (they cannot be
// caught), the faults of the program itself (SIGILL, SIGSEGV, SIGBUS,
// SIGFPE, SIGTRAP, SIGABRT, SIGSYS: after one of those nothing the process
// knows can be trusted), and the signals whose default action does not end
// the process (SIGCHLD, SIGCONT, SIGURG, SIGWINCH, the stop signals).
sigset_t terminating_signals();
