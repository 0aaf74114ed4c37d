// test: evaluates the conditional expression of its operands and answers
// through the exit status alone.
#include <stdlib.h>

#include "close_stdio.h"
#include "cursor.h"
#include "grammar.h"
#include "program_start.h"
#include "quote.h"

int main(int argc, char** argv) {
  start_program(argv[0], syntax_error_status, at_exit_close_output);
  tokens = argv;
  token_end = argc;
  token_pos = 1;
  if (argc <= 1) return EXIT_FAILURE;  // an omitted expression is false
  bool value = posixtest(argc - 1);
  if (token_pos != token_end)
    syntax_failure(N_("extra argument %s"), quote_for_message(tokens[token_pos]));
  return value ? EXIT_SUCCESS : EXIT_FAILURE;
}
