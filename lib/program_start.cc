/*
 * Carries out the start-up in a fixed order, with the name first so that later diagnostics can
 * show it.
 */
#include "program_start.h"

#include <stdlib.h>

#include "exit_status.h"
#include "gettext.h"
#include "program_name.h"

void start_program(const char* argv0, int failure_status, void (*at_exit)()) {
  init_program_name(argv0);
  setlocale(LC_ALL, "");
  bindtextdomain(TESSALY_DOMAIN, TESSALY_LOCALEDIR);
  textdomain(TESSALY_DOMAIN);
  failure_exit_status = failure_status;
  atexit(at_exit);
}
