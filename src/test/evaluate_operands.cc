/*
 * Points the shared cursor at the operand vector, has the grammar evaluate it, and turns the
 * answer into an exit status, rejecting leftover tokens.
 */
#include "evaluate_operands.h"

#include <stdlib.h>

#include "cursor.h"
#include "grammar.h"
#include "quote.h"

int evaluate_operands(char** argv, int end) {
  tokens = argv;
  token_end = end;
  token_pos = 1;
  if (end <= 1) return EXIT_FAILURE;  // an omitted expression is false
  bool value = posixtest(end - 1);
  if (token_pos != token_end)
    syntax_failure(N_("extra argument %s"), quote_for_message(tokens[token_pos]));
  return value ? EXIT_SUCCESS : EXIT_FAILURE;
}
