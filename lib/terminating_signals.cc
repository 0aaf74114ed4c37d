#include "terminating_signals.h"

sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  // Asked for by a person or another process: hang-up, the terminal's
  // interrupt and quit keys, kill's default, the user signals, a power
  // failure; a reader that went away; timers that ran out; limits of CPU
  // time and file size; asynchronous I/O; and a coprocessor stack fault,
  // which no modern kernel raises for a fault of the process itself.
  static const int named[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1,
                              SIGUSR2, SIGPWR,    SIGPIPE, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU,   SIGXFSZ, SIGIO,   SIGSTKFLT};
  for (int s : named) sigaddset(&set, s);
  // The real-time signals all end the process by default; those below
  // SIGRTMIN belong to the system library and are not ours to touch.
  for (int s = SIGRTMIN; s <= SIGRTMAX; s++) sigaddset(&set, s);
  return set;
}
