/*
 * Sends exit calls back to the armed trap, or on to the real exit without one.
 */
#include <setjmp.h>
#include <stdlib.h>

#include "fuzz_support.h"

jmp_buf* armed_exit_trap = nullptr;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  // longjmp would deliver 0 as 1, so adding one keeps statuses 0 and 1 apart.
  if (armed_exit_trap) longjmp(*armed_exit_trap, (status & 0xff) + 1);
  __real_exit(status);
}

void exit_with_failure() { exit(EXIT_FAILURE); }
