// Interruption while a file is on its way: SIGINT, SIGTERM, SIGHUP and
// SIGPIPE first undo what the file in progress has left half done (its
// temporary name removed, a parked old file put back), then end the
// process with the signal.
#pragma once

// Installs the handlers, except for signals the caller had ignored.
void install_interrupt_cleanup();

// Around fork: the child must not run the handlers (it would undo the
// parent's work); it gets the dispositions install started with back.
void hold_interrupts();
void release_interrupts();
void restore_interrupt_dispositions();
