#include "strip.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics.h"
#include "exit_status.h"
#include "file_name.h"
#include "gettext.h"
#include "interrupt_cleanup.h"
#include "quote.h"
#include "settings.h"

bool run_strip(const char* dest) {
  // The child's exit must not write the parent's buffered output again.
  fflush(nullptr);
  hold_interrupts();
  // A signal must stop the strip program too.
  ensure_interrupt_cleanup();
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    release_interrupts();
    report_error_message(err, _("fork system call failed"));
    return false;
  }
  if (pid == 0) {
    restore_interrupt_dispositions();
    // install's own mask of 0 is for the modes it sets itself; what the
    // strip program makes gets the modes the caller allows.
    umask(caller_umask);
    // A leading "-" would read as an option of the strip program.
    const char* arg = dest[0] == '-' ? join_file_name_or_die(".", dest, nullptr) : dest;
    execlp(strip_command, strip_command, arg, static_cast<char*>(nullptr));
    die_with_error(failure_exit_status, errno, _("cannot run %s"), quote_file_name(strip_command));
  }
  set_running_child(pid);
  release_interrupts();
  // Its end is awaited first without reaping it: until the handler forgets
  // it, the process ID stays its own and cannot name another process.
  siginfo_t ended;
  waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
  hold_interrupts();
  set_running_child(0);
  release_interrupts();
  int status;
  if (waitpid(pid, &status, 0) < 0) {
    report_error_message(errno, _("waiting for strip"));
    return false;
  }
  // Anything but a normal exit with status 0.
  if (status & 0xff7f) {
    report_error_message(0, _("strip process terminated abnormally"));
    return false;
  }
  return true;
}
