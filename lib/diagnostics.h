// Diagnostics: "program: message" or "program: message: system text" on
// standard error, standard output flushed first.
#pragma once

#include "format.h"

// Prints MESSAGE as a diagnostic with ERRNUM's text (0: none); a nonzero
// STATUS ends the process with that status.
void report_error_message(int status, int errnum, const char* message);

// Prints the message "unable to display error message" and aborts.
[[noreturn]] void die_unformattable();

// Formats the message (see format_new_string) and reports it.
template <typename... Args>
  requires(format_detail::is_printf_argument<Args> && ...)
void report_formatted_error(int status, int errnum, const char* format,
                            const Args&... args) {
  char* message = format_new_string(format, args...);
  if (message == nullptr) die_unformattable();
  report_error_message(status, errnum, message);
  free(message);
}
