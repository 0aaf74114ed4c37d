// The start-up shared by the programs of the suite.
#pragma once

// Fixes the program name from ARGV0, takes the locale from the environment,
// binds and selects the message domain, sets failure_exit_status and
// registers AT_EXIT.
void start_program(const char* argv0, int failure_status, void (*at_exit)());
