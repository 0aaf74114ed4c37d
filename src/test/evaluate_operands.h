// The evaluation of a whole operand list, shared by the entries of test and
// of its "[" form.
#pragma once

// Evaluates ARGV[1] up to ARGV[END - 1] as one expression (ARGV[END] must
// be null) and returns the exit status: 0 true, 1 false or no operands.
// A malformed expression ends the process with the syntax-error status.
int evaluate_operands(char** argv, int end);
