#pragma once

// Writes the end of a help text to standard output: where to find online
// help and the full manual of PROGRAM (its fixed name, not argument 0).
void print_help_footer(const char* program);
