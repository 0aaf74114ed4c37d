// install's help text and usage hint.
#pragma once

#include <stdlib.h>

#include "diagnostics.h"

// With STATUS 0 the help text on standard output, otherwise the hint to try
// --help on standard error; then ends the process with STATUS.
[[noreturn]] void install_usage(int status);

// The hint and status 1: the end of a command line that cannot be used.
[[noreturn]] void usage_error_exit();

// A diagnostic, then the hint and status 1.
template <typename... Args>
[[noreturn]] void usage_error(const char* format, const Args&... args) {
  report_formatted_error(0, 0, format, args...);
  usage_error_exit();
}
