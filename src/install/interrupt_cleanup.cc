#include "interrupt_cleanup.h"

#include <signal.h>
#include <sys/wait.h>

#include "placement.h"
#include "terminating_signals.h"

namespace {

struct sigaction original[NSIG];
bool installed[NSIG];
sigset_t saved_mask;
volatile sig_atomic_t running_child;

void on_interrupt(int signal_number) {
  // Stopped for certain, whatever it does with the signal, and reaped, so
  // that nothing of it writes to the destination once the old file is back.
  // A program it started and left running is beyond reach: a process group
  // of its own would take it out of the terminal's foreground group.
  pid_t child = running_child;
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  undo_interrupted_work();
  // The handler was reset on entry: the signal raised again takes the
  // default action, at the latest when the handler's mask is lifted.
  raise(signal_number);
}

}  // namespace

void ensure_interrupt_cleanup() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  action.sa_mask = terminating_signals();
  // Only where the signal has its default action: one the caller ignored
  // stays ignored, and one that code in this process handles already (a
  // profiler's timer, say) keeps its handler. Each is set and looked at in
  // one call, and put back where it was not the default; the signals are
  // held meanwhile (by the caller), and one that came for an ignored signal
  // is dropped when its disposition is put back.
  for (int s = 1; s < NSIG; s++) {
    if (!sigismember(&action.sa_mask, s) || sigaction(s, &action, &original[s]) != 0) continue;
    if (original[s].sa_handler == SIG_DFL)
      installed[s] = true;
    else
      sigaction(s, &original[s], nullptr);
  }
}

void hold_interrupts() {
  sigset_t set = terminating_signals();
  sigprocmask(SIG_BLOCK, &set, &saved_mask);
}

void release_interrupts() { sigprocmask(SIG_SETMASK, &saved_mask, nullptr); }

void restore_interrupt_dispositions() {
  for (int s = 1; s < NSIG; s++)
    if (installed[s]) sigaction(s, &original[s], nullptr);
  release_interrupts();
}

void set_running_child(pid_t pid) { running_child = pid; }
