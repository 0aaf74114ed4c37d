// install's help text and usage hint.
#pragma once

// With STATUS 0 the help text on standard output, otherwise the hint to try
// --help on standard error; then ends the process with STATUS.
[[noreturn]] void install_usage(int status);
