/*
 * Holds the cursor's storage and the report for a missing operand.
 */
#include "cursor.h"

#include "quote.h"

char** tokens = nullptr;
int token_end = 0;
int token_pos = 1;

void missing_argument_failure() {
  syntax_failure(N_("missing argument after %s"),
                 quote_for_message(tokens[token_end - 1]));
}
