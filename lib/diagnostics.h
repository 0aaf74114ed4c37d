// Diagnostics: "program: message" or "program: message: system text" on
// standard error, standard output flushed first. The report_ forms return;
// the die_ forms end the process and say so to the compiler as well.
#pragma once

#include "format.h"

// Prints MESSAGE as a diagnostic with ERRNUM's text (0: none).
void report_error_message(int errnum, const char* message);

// Prints MESSAGE as report_error_message does, then ends the process with
// STATUS.
[[noreturn]] void die_with_error_message(int status, int errnum, const char* message);

// Prints the message "unable to display error message" and aborts.
[[noreturn]] void die_unformattable();

// The formatted message (see format_new_string), reported; a nonzero STATUS
// ends the process with it.
template <typename... Args>
  requires(format_detail::is_printf_argument<Args> && ...)
void report_formatted_error(int status, int errnum, const char* format,
                            const Args&... args) {
  char* message = format_new_string(format, args...);
  if (message == nullptr) die_unformattable();
  if (status != 0) die_with_error_message(status, errnum, message);
  report_error_message(errnum, message);
  free(message);
}

// The formatted message, reported; then the process ends with STATUS.
template <typename... Args>
  requires(format_detail::is_printf_argument<Args> && ...)
[[noreturn]] void die_with_error(int status, int errnum, const char* format,
                                 const Args&... args) {
  char* message = format_new_string(format, args...);
  if (message == nullptr) die_unformattable();
  die_with_error_message(status, errnum, message);
}

// FORMAT with its one %s filled by NAME quoted as a file name, and ERRNUM's
// text (0: none). Never ends the process.
void report_file_error(const char* format, const char* name, int errnum);
