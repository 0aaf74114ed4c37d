// The name shown in front of every diagnostic.
#pragma once

extern const char* diag_program_name;

// Sets diag_program_name (and the C library's invocation names) from
// argument 0. A null ARGV0 is reported and aborts the process.
void init_program_name(const char* argv0);
