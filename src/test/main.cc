// test: evaluates the conditional expression of its operands and answers
// through the exit status alone.
#include "close_stdio.h"
#include "cursor.h"
#include "evaluate_operands.h"
#include "program_start.h"

int main(int argc, char** argv) {
  start_program(argv[0], syntax_error_status, at_exit_close_output);
  return evaluate_operands(argv, argc);
}
