// Interruption while a file is on its way: every signal that would end the
// process from outside (see terminating_signals) first stops a running
// strip program and undoes what the file in progress has left half done
// (its temporary name removed, a parked old file put back), then ends the
// process with the signal.
#pragma once

#include <sys/types.h>

// Installs the handlers, the first time it is called, where the signals
// have their default action (not for signals the caller had ignored).
// Until then a signal ends the process with nothing to undo, so this is
// called only when there is: with the signals held, before the first
// record of work to undo becomes visible (the engine calls it through
// arm_interrupt_cleanup) and before the strip program starts.
void ensure_interrupt_cleanup();

// Around fork: the child must not run the handlers (it would undo the
// parent's work); it gets the dispositions install started with back.
void hold_interrupts();
void release_interrupts();
void restore_interrupt_dispositions();

// The strip program now running (0: none), to be killed and reaped before
// the handler puts anything back, so that it cannot write there later.
// Set and cleared while interrupts are held; its process must not have
// been reaped yet when it is set.
void set_running_child(pid_t pid);
