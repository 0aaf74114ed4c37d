/*
 * Undoes half-finished work when one of four signals arrives, then lets the signal end the
 * process. Installing records the earlier dispositions, which a forked child puts back.
 * hold_interrupts has to come before either way of releasing, because it fills the saved mask that
 * both bring back.
 */
#include "interrupt_cleanup.h"

#include <signal.h>
#include <stddef.h>

#include "placement.h"

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t handled_count = sizeof handled_signals / sizeof handled_signals[0];

struct sigaction original[handled_count];
bool installed[handled_count];
sigset_t saved_mask;

void on_interrupt(int signal_number) {
  undo_interrupted_work();
  // The handler was reset on entry: the signal raised again takes the
  // default action, at the latest when the handler's mask is lifted.
  raise(signal_number);
}

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : handled_signals) sigaddset(&set, s);
  return set;
}

}  // namespace

void install_interrupt_cleanup() {
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  // All four signals are blocked while the handler runs, so a second one waits until the undo is
  // done.
  action.sa_mask = handled_set();
  for (size_t i = 0; i < handled_count; i++) {
    // An ignored signal stays ignored, and its installed entry stays false, so the restore leaves
    // it alone.
    if (sigaction(handled_signals[i], nullptr, &original[i]) != 0 ||
        original[i].sa_handler == SIG_IGN)
      continue;
    installed[i] = sigaction(handled_signals[i], &action, nullptr) == 0;
  }
}

void hold_interrupts() {
  sigset_t set = handled_set();
  sigprocmask(SIG_BLOCK, &set, &saved_mask);
}

void release_interrupts() { sigprocmask(SIG_SETMASK, &saved_mask, nullptr); }

void restore_interrupt_dispositions() {
  // The dispositions go back before the mask is lifted; in the other order a signal could still
  // run the handler in the child.
  for (size_t i = 0; i < handled_count; i++)
    if (installed[i]) sigaction(handled_signals[i], &original[i], nullptr);
  release_interrupts();
}
