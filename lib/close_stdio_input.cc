// Apart from at_exit_close_output, so that a program that never reads
// standard input (test) does not refer to it: every C library variable a
// program refers to costs a symbol look-up at start-up.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "close_stdio.h"
#include "close_stream.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"

void at_exit_close_input_and_output() {
  bool failed = false;
  // Leave the descriptor's offset at the first byte not read, so that
  // whoever reads the file next continues from there.
  if (stream_unread_bytes(stdin) > 0 && fseeko(stdin, 0, SEEK_CUR) == 0 &&
      fflush(stdin) != 0)
    failed = true;
  if (close_stream_checked(stdin) != 0) failed = true;
  if (failed) {
    report_error_message(errno, _("error closing file"));
    at_exit_close_output();
    _exit(failure_exit_status);
  }
  at_exit_close_output();
}
