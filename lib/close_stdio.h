// At-exit handlers that close the standard streams and turn a late write
// failure into a diagnostic and failure_exit_status.
#pragma once

// Closes standard output, then standard error.
void at_exit_close_output();

// Synchronises and closes standard input, then does at_exit_close_output.
void at_exit_close_input_and_output();
