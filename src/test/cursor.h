// The token cursor shared by the grammar and the operators, and the two
// routines through which every syntax error leaves the program.
#pragma once

#include <stdlib.h>

#include "diagnostics.h"
#include "gettext.h"

// The argument vector; operands start at index 1, tokens[token_end] is null.
extern char** tokens;
// Index one past the last operand (the argument count).
extern int token_end;
// Index of the next unconsumed token.
extern int token_pos;

// Status of a malformed expression.
inline constexpr int syntax_error_status = 2;

// Reports FORMAT (untranslated; looked up here) with ARGS and ends the
// process with the syntax-error status through the normal exit.
template <typename... Args>
[[noreturn]] void syntax_failure(const char* format, const Args&... args) {
  report_formatted_error(0, 0, _(format), args...);
  exit(syntax_error_status);
}

// "missing argument after" the last operand of the whole command line.
[[noreturn]] void missing_argument_failure();

// Whether TOKEN is exactly TEXT.
inline bool token_is(const char* token, const char* text) {
  while (*token == *text) {
    if (*token == '\0') return true;
    token++;
    text++;
  }
  return false;
}

// Two bytes, the first a dash.
inline bool is_dash_letter(const char* token) {
  return token[0] == '-' && token[1] != '\0' && token[2] == '\0';
}
