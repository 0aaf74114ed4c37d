// [: test in the form that scripts write as a bracket pair. The last
// operand must be "]"; the operands before it are evaluated exactly as test
// evaluates them.
#include "close_stdio.h"
#include "cursor.h"
#include "evaluate_operands.h"
#include "program_start.h"
#include "quote.h"

int main(int argc, char** argv) {
  start_program(argv[0], syntax_error_status, at_exit_close_output);
  if (argc < 2 || !token_is(argv[argc - 1], "]"))
    syntax_failure(N_("missing %s"), quote_for_message("]"));
  // The closing bracket ends the vector from here on, as the null after the
  // last operand does for test.
  argv[argc - 1] = nullptr;
  return evaluate_operands(argv, argc - 1);
}
