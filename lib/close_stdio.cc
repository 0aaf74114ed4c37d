/*
 * Closes standard output first, so that its failure can still be reported on standard error.
 */
#include "close_stdio.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "close_stream.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "gettext.h"

void at_exit_close_output() {
  if (close_stream_checked(stdout) != 0) {
    report_error_message(errno, _("write error"));
    _exit(failure_exit_status);
  }
  // Only the status can tell.
  if (close_stream_checked(stderr) != 0) _exit(failure_exit_status);
}
