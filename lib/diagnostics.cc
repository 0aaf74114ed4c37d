#include "diagnostics.h"

#include <errno.h>
#include <error.h>
#include <stdlib.h>

#include "gettext.h"

void report_error_message(int status, int errnum, const char* message) {
  error(status, errnum, "%s", message);
}

void die_unformattable() {
  error(0, errno, "%s", _("unable to display error message"));
  abort();
}
