/*
 * Prints messages through error with a fixed "%s", so percent signs in them stay literal. Its
 * status argument is 0, which leaves ending the process to exit or abort.
 */
#include "diagnostics.h"

#include <errno.h>
#include <error.h>
#include <stdlib.h>

#include "gettext.h"
#include "quote.h"

void report_error_message(int errnum, const char* message) {
  error(0, errnum, "%s", message);
}

void die_with_error_message(int status, int errnum, const char* message) {
  error(0, errnum, "%s", message);
  exit(status);
}

void die_unformattable() {
  error(0, errno, "%s", _("unable to display error message"));
  abort();
}

void report_file_error(const char* format, const char* name, int errnum) {
  report_formatted_error(0, errnum, format, quote_file_name(name));
}
